/*
 * Serves files from a configured folder for GET requests below /pages/. The rest of the path is
 * first screened as text, then resolved with links followed and checked to lie inside the
 * canonical folder, and only then read. The content type comes from the file extension. Any other
 * request gets nothing, leaving it to other routes.
 */
#include "page_routes.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

namespace web_service_sim {

namespace {

namespace fs = std::filesystem;

Sim_response text(int status, std::string body) {
    Sim_response response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

std::string content_type_of(const fs::path& file) {
    const std::string extension = file.extension().string();
    if (extension == ".html" || extension == ".htm") {
        return "text/html; charset=utf-8";
    }
    if (extension == ".css") {
        return "text/css; charset=utf-8";
    }
    if (extension == ".js") {
        return "text/javascript; charset=utf-8";
    }
    if (extension == ".png") {
        return "image/png";
    }
    return "application/octet-stream";
}

// Relative, with no ".." segment, no backslash and no NUL; "." segments are harmless.
bool is_plain_relative(std::string_view path) {
    // A leading '/' would make folder / relative yield the root path in place of the folder.
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
        path.find('\0') != std::string_view::npos) {
        return false;
    }
    const fs::path relative(path);
    // Any ".." segment is refused, even one like "a/../b" that would stay inside the folder.
    return std::none_of(relative.begin(), relative.end(),
                        [](const fs::path& segment) { return segment == ".."; });
}

bool is_within(const fs::path& folder, const fs::path& file) {
    const auto [folder_end, file_at] =
        std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    // Every folder component must match the start of the file path, and the file path must have at
    // least one more component. So "./" resolves to the folder itself and gets a 404.
    return folder_end == folder.end() && file_at != file.end();
}

}  // namespace

Page_routes::Page_routes(std::filesystem::path pages_dir) : pages_dir_(std::move(pages_dir)) {}

std::optional<Sim_response> Page_routes::answer(const Sim_request& request) const {
    const std::string_view path = request.path;
    if (pages_dir_.empty() || request.method != "GET" || !path.starts_with(pages_path_prefix)) {
        return std::nullopt;
    }
    const std::string_view relative = path.substr(std::string_view(pages_path_prefix).size());
    if (!is_plain_relative(relative)) {
        return text(400, "bad page path");
    }
    // Links are followed before the check, so none leads out of the folder either.
    std::error_code error;
    // A missing or unreadable folder makes canonical fail, which leads to a 404.
    const fs::path folder = fs::canonical(pages_dir_, error);
    // weakly_canonical resolves the existing part of the path, links included, and keeps any
    // missing tail as it is. A missing file then fails the regular-file check.
    const fs::path file = error ? fs::path() : fs::weakly_canonical(folder / relative, error);
    if (error || !is_within(folder, file)) {
        return text(404, "not found");
    }
    std::ifstream in(file, std::ios::binary);
    // Directories, missing files and files that cannot be opened all get the same 404.
    if (!fs::is_regular_file(file, error) || !in) {
        return text(404, "not found");
    }
    // The whole file is read as the body.
    Sim_response response = text(200, {std::istreambuf_iterator<char>(in), {}});
    response.content_type = content_type_of(file);
    return response;
}

}  // namespace web_service_sim
