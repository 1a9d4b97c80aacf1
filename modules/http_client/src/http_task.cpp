/*
 * Builds one HTTP request around a libcurl easy handle and the task's state. The constructor sets
 * defaults that keep every transfer bounded in time. The setters then change the handle or the
 * state and return the task, so calls chain. The first bad argument stores its status through
 * reject. After that buildable is false and each later setter does nothing, so a chain is checked
 * once, by result or by start, which refuses such a task.
 */
#include "http_client/http_task.h"

#include <utility>

#include "logging/log.h"
#include "platform/thread.h"
#include "task_state.h"

namespace omra_zast::http_util {

namespace {

// A task that sets no time-out of its own still ends: a server that takes this long to accept
// the connection, or to finish the answer, is not going to.
constexpr long default_connect_timeout_seconds = 30;
constexpr long default_timeout_seconds = 120;
// Whatever the time-outs say, a transfer that moves less than a byte a second for this long
// has stalled, and ends as a time-out does.
constexpr long stalled_after_seconds = 30;

}  // namespace

// The constructing thread becomes the owner, and completion and progress are delivered to it.
// Without a handle the status is set and every later setter is skipped.
Http_task::Http_task() : state_(std::make_unique<Task_state>()) {
    state_->owner_thread = platform::current_thread_id();
    state_->easy = make_easy_handle();
    if (!state_->easy) {
        state_->res.status = http_status_no_handle;
        return;
    }
    curl_easy_setopt(state_->easy.get(), CURLOPT_HTTPGET, 1L);
    // A body nobody asked to keep is dropped, not written to standard output.
    curl_easy_setopt(state_->easy.get(), CURLOPT_WRITEFUNCTION, &discard_body);
    // Time-outs must not use signals: transfers run on a worker thread.
    curl_easy_setopt(state_->easy.get(), CURLOPT_NOSIGNAL, 1L);
    // Together these end a transfer after 30 s spent connecting, 120 s in all, or 30 s at under
    // one byte a second, whichever comes first.
    curl_easy_setopt(state_->easy.get(), CURLOPT_CONNECTTIMEOUT, default_connect_timeout_seconds);
    curl_easy_setopt(state_->easy.get(), CURLOPT_TIMEOUT, default_timeout_seconds);
    curl_easy_setopt(state_->easy.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(state_->easy.get(), CURLOPT_LOW_SPEED_TIME, stalled_after_seconds);
}

Http_task::~Http_task() = default;

std::unique_ptr<Http_task> Http_task::create(const std::string& url) {
    // An empty URL gives no task at all, whereas set_url would reject an existing one.
    if (url.empty()) {
        return nullptr;
    }
    auto task = std::make_unique<Http_task>();
    // Tasks made here keep the response body, whereas a task made by the bare constructor discards
    // it.
    task->set_url(url).keep_body();
    return task;
}

std::unique_ptr<Http_task> Http_task::create(const std::string& url, const std::string& body) {
    // The body is checked before the URL, so an empty body gives null whatever the URL.
    if (body.empty()) {
        return nullptr;
    }
    auto task = create(url);
    if (task) {
        // With no form sections set_method sets nothing for POST. The request becomes a POST
        // through the body that set_post_body copies, as libcurl treats a post body as a POST.
        task->set_method(Method::post).set_post_body(body);
    }
    return task;
}

std::unique_ptr<Http_task> Http_task::create(const std::string& url,
                                             const std::map<std::string, std::string>& sections) {
    if (sections.empty()) {
        return nullptr;
    }
    auto task = create(url);
    if (task) {
        task->add_sections(sections);
    }
    return task;
}

bool Http_task::buildable() const {
    return state_->res.status == http_status_ok && state_->easy;
}

// Every setter tests buildable first, so only the first rejection is kept.
Http_task& Http_task::reject(std::int32_t status) {
    state_->res.status = status;
    return *this;
}

Task_state& state_of(Http_task& task) {
    return *task.state_;
}

const http_res& Http_task::result() const {
    return state_->res;
}

Http_task& Http_task::set_url(const std::string& url) {
    if (!buildable()) {
        return *this;
    }
    if (url.empty()) {
        return reject(http_status_bad_argument);
    }
    state_->res.url = url;
    VLOG(notice, "set_url,url:%s", url.c_str());
    // libcurl copies string options, so url may go once this returns.
    curl_easy_setopt(state_->easy.get(), CURLOPT_URL, url.c_str());
    return *this;
}

Http_task& Http_task::set_method(Method method) {
    if (!buildable()) {
        return *this;
    }
    CURL* easy = state_->easy.get();
    switch (method) {
        case Method::get:
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            break;
        case Method::post:
            // POST is set only once the form has sections. With a form, the transfer step sets a
            // MIME post anyway.
            if (!state_->form.empty()) {
                curl_easy_setopt(easy, CURLOPT_POST, 1L);
            }
            break;
        case Method::put:
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
            break;
        case Method::del:
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
            break;
        case Method::patch:
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PATCH");
            break;
    }
    return *this;
}

// The verbose trace is not switched on here: it would print every request's headers, the
// account's cookie among them, to standard error.
Http_task& Http_task::set_timeout(int seconds) {
    if (!buildable()) {
        return *this;
    }
    // 0 is accepted and passed on. libcurl reads 0 as no total limit and as its default connect
    // limit, while the constructor's stall limit still ends an idle transfer.
    if (seconds < 0) {
        return reject(http_status_bad_argument);
    }
    curl_easy_setopt(state_->easy.get(), CURLOPT_CONNECTTIMEOUT, static_cast<long>(seconds));
    curl_easy_setopt(state_->easy.get(), CURLOPT_TIMEOUT, static_cast<long>(seconds));
    return *this;
}

Http_task& Http_task::skip_tls_verification() {
    if (buildable()) {
        // Both the certificate check and the host-name check are turned off, for this task only.
        curl_easy_setopt(state_->easy.get(), CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(state_->easy.get(), CURLOPT_SSL_VERIFYHOST, 0L);
    }
    return *this;
}

Http_task& Http_task::keep_body() {
    if (buildable()) {
        // The body is gathered in the state for the completion callback. A later download_to_file
        // replaces this writer, so the last one set wins.
        curl_easy_setopt(state_->easy.get(), CURLOPT_WRITEFUNCTION, &append_to_body);
        curl_easy_setopt(state_->easy.get(), CURLOPT_WRITEDATA, state_.get());
    }
    return *this;
}

Http_task& Http_task::set_post_body(const std::string& body) {
    if (!buildable()) {
        return *this;
    }
    if (body.empty()) {
        return reject(http_status_bad_argument);
    }
    // The size first, so that libcurl copies every byte, zero bytes included.
    curl_easy_setopt(state_->easy.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(body.size()));
    // The bytes are copied here, so body may go once this returns.
    curl_easy_setopt(state_->easy.get(), CURLOPT_COPYPOSTFIELDS, body.data());
    return *this;
}

Http_task& Http_task::replace_headers(const std::vector<std::string>& lines) {
    Header_list list;
    for (const auto& line : lines) {
        // Appending keeps the list's head; only the first line makes one. Out of memory, the
        // line is left out and the list stays as it was.
        curl_slist* head = curl_slist_append(list.get(), line.c_str());
        if (!list) {
            list.reset(head);
        }
    }
    // The handle points at the new list before the move frees the old one. An empty lines vector
    // sets a null list and so clears the custom headers.
    curl_easy_setopt(state_->easy.get(), CURLOPT_HTTPHEADER, list.get());
    state_->headers = std::move(list);
    return *this;
}

Http_task& Http_task::set_headers(const std::vector<std::string>& lines) {
    return buildable() ? replace_headers(lines) : *this;
}

Http_task& Http_task::set_headers(const std::map<std::string, std::string>& headers) {
    if (!buildable()) {
        return *this;
    }
    std::vector<std::string> lines;
    lines.reserve(headers.size());
    for (const auto& [name, value] : headers) {
        lines.push_back(name + ": " + value);
    }
    return replace_headers(lines);
}

Http_task& Http_task::add_header(const std::string& line) {
    if (!buildable()) {
        return *this;
    }
    if (line.empty()) {
        return reject(http_status_bad_argument);
    }
    // The list is rebuilt from this one line alone, so it replaces any headers set before.
    return replace_headers({line});
}

Http_task& Http_task::add_section(const std::string& key, const std::string& value) {
    if (!buildable()) {
        return *this;
    }
    if (key.empty()) {
        return reject(http_status_bad_argument);
    }
    VLOG(notice, "append section, key:%s, value:%s", key.c_str(), value.c_str());
    // An empty value is accepted and sent as an empty text section.
    state_->form.add_text(state_->easy.get(), key, value);
    return *this;
}

Http_task& Http_task::add_sections(const std::map<std::string, std::string>& sections) {
    if (!buildable()) {
        return *this;
    }
    if (sections.empty()) {
        return reject(http_status_bad_argument);
    }
    // A bad key partway through rejects the task. The sections before it stay in the form, and the
    // rest are skipped because buildable is then false.
    for (const auto& [key, value] : sections) {
        add_section(key, value);
    }
    return *this;
}

Http_task& Http_task::add_file_section(const std::string& field_name,
                                       const std::string& file_name,
                                       const void* data,
                                       std::size_t length,
                                       const std::string& content_type) {
    if (!buildable()) {
        return *this;
    }
    if (field_name.empty() || file_name.empty() || data == nullptr || length == 0 ||
        content_type.empty()) {
        return reject(http_status_bad_argument);
    }
    // The buffer is read on the worker during the transfer, not here.
    state_->form.add_buffer(state_->easy.get(), field_name, file_name, data, length, content_type);
    return *this;
}

Http_task& Http_task::set_callback(Completion_callback callback) {
    if (!buildable()) {
        return *this;
    }
    if (!callback) {
        return reject(http_status_bad_argument);
    }
    // Runs on the owner thread when the task's finish message is handled there.
    state_->completion = std::move(callback);
    return *this;
}

Http_task& Http_task::set_progress_callback(Progress_callback callback) {
    if (!buildable()) {
        return *this;
    }
    if (!callback) {
        return reject(http_status_bad_argument);
    }
    state_->progress = std::move(callback);
    CURL* easy = state_->easy.get();
    // Clearing NOPROGRESS makes libcurl call on_transfer_progress with the state during the
    // transfer.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, state_.get());
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_transfer_progress);
    return *this;
}

Http_task& Http_task::download_to_file(const std::filesystem::path& target) {
    if (!buildable()) {
        return *this;
    }
    if (target.empty()) {
        return reject(http_status_bad_argument);
    }
    // The download goes to the target with ".dat" appended, so "update.zip" becomes
    // "update.zip.dat", and the transfer step renames it afterwards.
    std::filesystem::path temp = target;
    temp += ".dat";
    // The file is opened now, so a path that cannot be written rejects the task at once. An
    // existing file of that name is truncated.
    File_stream file(std::fopen(temp.c_str(), "wb"));
    if (!file) {
        return reject(http_status_file_open_failed);
    }
    state_->download_target = target;
    state_->download_temp = std::move(temp);
    state_->download_file = std::move(file);
    // Replaces keep_body's writer, so the body goes to the file and not into memory.
    curl_easy_setopt(state_->easy.get(), CURLOPT_WRITEFUNCTION, &write_to_download_file);
    curl_easy_setopt(state_->easy.get(), CURLOPT_WRITEDATA, state_.get());
    return *this;
}

Http_task& Http_task::accept_gzip() {
    if (buildable()) {
        // libcurl sends the gzip Accept-Encoding and unpacks the answer before it reaches the
        // writer.
        curl_easy_setopt(state_->easy.get(), CURLOPT_ACCEPT_ENCODING, "gzip");
    }
    return *this;
}

Http_task& Http_task::set_user_agent(const std::string& user_agent) {
    if (buildable()) {
        curl_easy_setopt(state_->easy.get(), CURLOPT_USERAGENT, user_agent.c_str());
    }
    return *this;
}

Http_task& Http_task::set_basic_auth(const std::string& user, const std::string& password) {
    if (buildable()) {
        const std::string credentials = user + ":" + password;
        // The credentials string is a temporary; libcurl copies it, so it may go when this block
        // ends.
        curl_easy_setopt(state_->easy.get(), CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(state_->easy.get(), CURLOPT_USERPWD, credentials.c_str());
    }
    return *this;
}

}  // namespace omra_zast::http_util
