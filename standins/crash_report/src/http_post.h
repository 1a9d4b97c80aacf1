#pragma once

// The uploads' HTTP exchanges on libcurl's easy interface, bounded in time and cut short when
// the given flag is raised.

#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace crash_report {

struct Http_answer {
    long status = 0;
    std::string body;
};

using Form_fields = std::map<std::string, std::string>;

// A GET of the URL with the fields as its query; nothing when the exchange failed.
std::optional<Http_answer> http_get(const std::string& url,
                                    const Form_fields& query,
                                    const std::atomic<bool>& stop);

// A multipart POST of the fields and, when given, the file as the part "file".
std::optional<Http_answer> http_post_form(const std::string& url,
                                          const Form_fields& fields,
                                          const std::filesystem::path* file,
                                          const std::atomic<bool>& stop);

}  // namespace crash_report
