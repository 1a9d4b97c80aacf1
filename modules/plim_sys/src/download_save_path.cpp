#include "download_save_path.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include "bytes/md5.h"
#include "comm_center/loggable_body.h"
#include "logging/log.h"
#include "platform/special_folder.h"
#include "sys/sys_utils.h"
#include "text/text_convert.h"

namespace Tarnis {

namespace {

constexpr char cache_subfolder[] = "/Varnel/velk_helper/download_cache/";
constexpr std::string_view name_prefix = "la_";
constexpr std::size_t digest_length = 32;
// Longer, and the file system would refuse the name: the download could never be kept.
constexpr std::size_t max_extension_length = NAME_MAX - name_prefix.size() - digest_length;

bool unsafe_in_name(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f || c == '/' || c == '\\' || c == ':';
}

}  // namespace

std::string InitDownloadCachePath() {
    const auto app_data = platform::special_folder_path(platform::Special_folder::app_data);
    if (!app_data) {
        VLOG(error, "InitDownloadCachePath SHGetFolderPathW error=%u",
             static_cast<unsigned>(ENOENT));
        return {};
    }
    const std::string folder = app_data->string() + cache_subfolder;
    std::u16string wide;
    omra_zast::common::from_utf8(folder, wide);
    omra_zast::common::CreateDirectoryRecursively(wide);
    return folder;
}

// The query and the fragment name no file type and may carry the player's ticket, which must
// not end up in a file name.
std::string download_extension(std::string_view url) {
    const std::string_view path = url.substr(0, url.find_first_of("?#"));
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return {};
    }
    const std::string_view segment = path.substr(slash);
    const auto dot = segment.rfind('.');
    if (dot == std::string_view::npos) {
        return {};
    }
    const std::string_view extension = segment.substr(dot);
    if (extension.size() > max_extension_length || std::ranges::any_of(extension, unsafe_in_name)) {
        return {};
    }
    return std::string(extension);
}

std::string MakeSavePath(const std::string& cache_folder, const std::string& url) {
    std::string path = cache_folder + std::string(name_prefix) + omra_zast::common::md5_hex(url) +
                       download_extension(url);
    // A URL may carry the player's ticket in its query.
    using omra_zast::common::comm::loggable_body;
    VLOG(trace, "MakeSavePath, url=%s, file=%s", loggable_body(url).c_str(),
         loggable_body(path).c_str());
    return path;
}

}  // namespace Tarnis
