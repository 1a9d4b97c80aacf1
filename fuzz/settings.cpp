// The player's settings file and the web service's settings answer, on any text: the file is
// the player's to edit, and the answer comes over the network.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "http_client/http_res.h"
#include "settings/helper_setting.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Where the helper finds the settings file under the folder it takes from APPDATA.
constexpr char settings_file[] = "varnel/velk_helper/velk_helper_setting.json";

const velk_fuzz::Scratch_folder app_data;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fs::create_directories((app_data.path() / settings_file).parent_path());
    setenv("APPDATA", app_data.path().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velk_fuzz::write_file(app_data.path() / settings_file, data, size);
    omra_zast::mira_plugin::helper_setting settings;
    settings.getConfigFromFile();

    omra_zast::http_util::http_res answer;
    answer.http_code = 200;
    answer.rsp_data.assign(reinterpret_cast<const char*>(data), size);
    settings.onGetConfigFromServerRsp(answer);
    return 0;
}
