/*
 * Answers the three snapshot routes from the configured answers. Upload and record each keep an
 * atomic counter, so the first fail_first requests of each get HTTP 500 before the configured
 * answer. The upload also finds the multipart section named img, reduces its file name to a bare
 * name and, when an upload folder is set, writes the bytes there. The check list is read from its
 * file on every request.
 */
#include "snapshot_routes.h"

#include <fstream>
#include <sstream>

#include "multipart_sections.h"

namespace web_service_sim {

namespace {

Sim_response text(int status, std::string body) {
    Sim_response response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

Sim_response json(int status, std::chrono::milliseconds delay, std::string body) {
    Sim_response response = text(status, std::move(body));
    response.content_type = "application/json";
    response.delay = delay;
    return response;
}

// The picture's own name, without any folder the client may have put in it; nothing when no
// name is left.
std::optional<std::string> picture_name_of(const Multipart_section& section) {
    // A section without a file name is not taken as a picture and leads to the 400 answer.
    if (!section.file_name) {
        return std::nullopt;
    }
    // filename() drops any folder, so "../../x.png" becomes "x.png" and "dir/" becomes empty,
    // which is rejected below.
    const std::filesystem::path name = std::filesystem::path(*section.file_name).filename();
    if (name.empty() || name == "." || name == "..") {
        return std::nullopt;
    }
    return name.string();
}

std::optional<Multipart_section> picture_section(const Sim_request& request) {
    for (auto& section : parse_multipart(request.header("Content-Type"), request.body)) {
        // Only the first section named img counts.
        if (section.name == "img") {
            return section;
        }
    }
    return std::nullopt;
}

bool store(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    // The result covers open and write failures alike, since a stream that failed to open stays
    // failed.
    return static_cast<bool>(out.flush());
}

// The service writes its answer with single quotes.
std::string upload_answer_body(const Upload_answer& answer, const std::string& picture_name) {
    // With error code 0, the url kept and a picture named a.png, the body is
    // {'Result':{'error_code':0},'url':'' followed by the base, "a.png", a closing quote and a
    // closing brace.
    std::string body = "{'Result':{'error_code':" + std::to_string(answer.error_code) + "}";
    if (answer.error_code == 0 && !answer.omit_url) {
        body += ",'url':'" + std::string(picture_url_base) + picture_name + "'";
    }
    return body + "}";
}

}  // namespace

Snapshot_routes::Snapshot_routes(const Sim_config& config)
    : upload_(config.upload),
      record_(config.snapshot_record),
      upload_dir_(config.upload_dir),
      md5_check_list_(config.md5_check_list) {}

std::optional<Sim_response> Snapshot_routes::answer(const Sim_request& request) {
    if (request.path == picture_upload_path && request.method == "POST") {
        return answer_upload(request);
    }
    if (request.path == save_battle_snapshot_path && request.method == "POST") {
        return answer_record();
    }
    if (request.path == md5_check_list_path && request.method == "GET") {
        return answer_check_list();
    }
    return std::nullopt;
}

Sim_response Snapshot_routes::answer_upload(const Sim_request& request) {
    // The post-increment counts every upload, including those later rejected with 400; with
    // fail_first 2 the first two get 500 and the third goes on.
    if (uploads_seen_++ < upload_.fail_first) {
        return text(500, "status 500");
    }
    const auto section = picture_section(request);
    const auto name = section ? picture_name_of(*section) : std::nullopt;
    if (!name) {
        return text(400, "no img file section");
    }
    // Without an upload folder the picture is not stored but is still answered.
    if (!upload_dir_.empty() && !store(upload_dir_ / *name, section->data)) {
        return text(500, "cannot store the picture");
    }
    // A configured raw body replaces the built answer entirely, url included.
    return json(upload_.http_status, upload_.delay,
                upload_.body ? *upload_.body : upload_answer_body(upload_, *name));
}

Sim_response Snapshot_routes::answer_record() {
    if (records_seen_++ < record_.fail_first) {
        return text(500, "status 500");
    }
    // With error code 3 and no raw body, the answer is {"result":{"error_code":3}}.
    return json(record_.http_status, record_.delay,
                record_.body
                    ? *record_.body
                    : R"({"result":{"error_code":)" + std::to_string(record_.error_code) + "}}");
}

Sim_response Snapshot_routes::answer_check_list() const {
    std::ifstream in(md5_check_list_, std::ios::binary);
    // An unset path and a file that cannot be opened both give 404.
    if (md5_check_list_.empty() || !in) {
        return text(404, "not found");
    }
    std::ostringstream content;
    content << in.rdbuf();
    return json(200, std::chrono::milliseconds(0), content.str());
}

}  // namespace web_service_sim
