#include "download_save_path.h"

#include <algorithm>
#include <cerrno>

#include "bytes/md5.h"
#include "logging/log.h"
#include "platform/special_folder.h"
#include "sys/sys_utils.h"
#include "text/text_convert.h"

namespace Tarnis {

namespace {

constexpr char cache_subfolder[] = "/Varnel/velk_helper/download_cache/";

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

std::string download_extension(std::string_view url) {
    const auto slash = url.rfind('/');
    if (slash == std::string_view::npos) {
        return {};
    }
    const std::string_view segment = url.substr(slash);
    const auto dot = segment.rfind('.');
    if (dot == std::string_view::npos) {
        return {};
    }
    const std::string_view extension = segment.substr(dot);
    return std::ranges::any_of(extension, unsafe_in_name) ? std::string() : std::string(extension);
}

std::string MakeSavePath(const std::string& cache_folder, const std::string& url) {
    std::string path =
        cache_folder + "la_" + omra_zast::common::md5_hex(url) + download_extension(url);
    VLOG(trace, "MakeSavePath, url=%s, file=%s", url.c_str(), path.c_str());
    return path;
}

}  // namespace Tarnis
