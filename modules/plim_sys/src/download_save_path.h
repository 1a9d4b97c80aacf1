#pragma once

// Where a file named by URL is kept in the download cache: a name made from the URL's digest,
// so that no URL chooses a file name or folder of its own.

#include <string>
#include <string_view>

namespace Tarnis {

// The roaming application-data folder followed by "/Varnel/velk_helper/download_cache/",
// created with every missing level; empty when there is no application-data folder.
std::string InitDownloadCachePath();

// The extension of the URL's last segment, from its last '.' on, dot included; empty when the
// URL has no '/', the segment has no '.', the extension holds a character that could name
// another folder or end the name early (a separator, ':', a control character), or it is so
// long that the cache file's name would pass NAME_MAX (255 bytes): such a file goes without
// an extension rather than with a cut one.
std::string download_extension(std::string_view url);

// cache_folder + "la_" + the URL's MD5 in lowercase hex + the extension.
std::string MakeSavePath(const std::string& cache_folder, const std::string& url);

}  // namespace Tarnis
