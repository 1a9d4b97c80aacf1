#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "http_client/http_res.h"

namespace omra_zast::http_util {

class Task_state;
class Http_task;
Task_state& state_of(Http_task& task);

// One HTTP request, built on the thread that will receive its completion. Every builder
// operation returns the task for chaining and does nothing once status is non-zero, so the
// first error is the one that start_task reports.
class Http_task {
public:
    using Completion_callback = std::function<void(const http_res&)>;
    using Progress_callback =
        std::function<void(std::uint32_t task_id, std::uint32_t received, std::uint32_t total)>;

    // Other values leave the method as it is.
    enum class Method : int { get = 1, post = 2, put = 3, del = 4, patch = 5 };

    Http_task();
    ~Http_task();
    Http_task(const Http_task&) = delete;
    Http_task& operator=(const Http_task&) = delete;

    // A GET of the URL that keeps the body; nothing when the URL is empty.
    static std::unique_ptr<Http_task> create(const std::string& url);
    // A POST of the body that keeps the response body; nothing when either is empty.
    static std::unique_ptr<Http_task> create(const std::string& url, const std::string& body);
    // A POST of the form sections that keeps the body; nothing when either is empty.
    static std::unique_ptr<Http_task> create(const std::string& url,
                                             const std::map<std::string, std::string>& sections);

    Http_task& set_url(const std::string& url);
    // A POST needs a body or a form section: either makes the request a POST in any case.
    Http_task& set_method(Method method);
    // Connection and whole-transfer limit; 0 means none. Until it is set, a task has 30
    // seconds to connect and 120 in all; either way a transfer that moves less than a byte a
    // second for 30 seconds ends as timed out.
    Http_task& set_timeout(int seconds);
    Http_task& skip_tls_verification();
    // Keeps the answer's body, up to 1 MiB: a longer answer fails the task (status 1024) with
    // an ERROR line, and the body stays empty. Redirects are not followed: a 3xx answer is the
    // answer.
    Http_task& keep_body();
    Http_task& set_post_body(const std::string& body);

    // Each header operation replaces every header line set before it.
    Http_task& set_headers(const std::vector<std::string>& lines);
    Http_task& set_headers(const std::map<std::string, std::string>& headers);
    Http_task& add_header(const std::string& line);

    Http_task& add_section(const std::string& key, const std::string& value);
    Http_task& add_sections(const std::map<std::string, std::string>& sections);
    // The data is not copied: it must stay valid until the completion callback has run.
    Http_task& add_file_section(const std::string& field_name,
                                const std::string& file_name,
                                const void* data,
                                std::size_t length,
                                const std::string& content_type);

    Http_task& set_callback(Completion_callback callback);
    // At most one notification every 500 ms.
    Http_task& set_progress_callback(Progress_callback callback);
    // Writes the body to target + ".dat" and moves it onto the target once the transfer has
    // ended, unless nothing arrived.
    Http_task& download_to_file(const std::filesystem::path& target);
    Http_task& accept_gzip();
    Http_task& set_user_agent(const std::string& user_agent);
    Http_task& set_basic_auth(const std::string& user, const std::string& password);

    const http_res& result() const;

private:
    friend Task_state& state_of(Http_task& task);

    bool buildable() const;
    Http_task& reject(std::int32_t status);
    Http_task& replace_headers(const std::vector<std::string>& lines);

    std::unique_ptr<Task_state> state_;
};

}  // namespace omra_zast::http_util
