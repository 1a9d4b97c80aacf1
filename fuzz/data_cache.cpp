// The data-cache reader on any file: a cache file lies in the player's folder, where anyone
// with the player's rights may have changed it. The file is read as it is and, since its age
// is checked first, once more ignoring the age.

#include "cache/data_cache.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/scratch_folder.h"
#include "text/text_convert.h"

namespace {

constexpr std::uint32_t cache_type = 1;

// The cache's folder, set once for the whole run.
class Cache_folder {
public:
    Cache_folder() {
        std::u16string directory;
        omra_zast::common::from_utf8(folder_.path().string(), directory);
        omra_zast::common::SetLocalCacheDir(directory);
    }

    std::filesystem::path file() const { return folder_.path() / "cache_data_1.dat"; }

private:
    velk_fuzz::Scratch_folder folder_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Cache_folder folder;
    velk_fuzz::write_file(folder.file(), data, size);
    std::string blob;
    omra_zast::common::GetLocalCacheData(cache_type, blob, false);
    omra_zast::common::GetLocalCacheData(cache_type, blob, true);
    return 0;
}
