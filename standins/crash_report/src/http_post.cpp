/*
 * Wraps libcurl's easy interface for the uploader's GET and multipart POST. make_handle sets the
 * URL, allows only HTTP and HTTPS, and bounds both the connect time and the total time. It also
 * routes progress callbacks to check_stop, so raising the flag aborts the transfer. perform then
 * collects the body through collect_answer and reads the status into an Http_answer. Handles,
 * forms and escaped strings go into unique_ptrs with Curl_deleter, so they are released on every
 * return.
 */
#include "http_post.h"

#include <curl/curl.h>

#include <memory>

namespace crash_report {
namespace {

constexpr long connect_timeout_seconds = 5;
constexpr long transfer_timeout_seconds = 30;
constexpr std::size_t max_answer_size = 64 * 1024;

struct Curl_deleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
    void operator()(char* text) const { curl_free(text); }
};
using Curl_handle = std::unique_ptr<CURL, Curl_deleter>;
using Curl_mime = std::unique_ptr<curl_mime, Curl_deleter>;
using Curl_text = std::unique_ptr<char, Curl_deleter>;

// Returning fewer bytes than were given makes libcurl fail the transfer, so an answer over 64 KiB
// produces no answer at all rather than a truncated one.
std::size_t collect_answer(char* data, std::size_t size, std::size_t count, void* answer) {
    auto& body = static_cast<Http_answer*>(answer)->body;
    const std::size_t bytes = size * count;
    if (body.size() + bytes > max_answer_size)
        return 0;
    body.append(data, bytes);
    return bytes;
}

int check_stop(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero return makes libcurl abort the transfer with an error. libcurl polls this during
    // the transfer.
    return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

Curl_handle make_handle(const std::string& url, const std::atomic<bool>& stop) {
    Curl_handle handle(curl_easy_init());
    if (!handle)
        return handle;
    curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its timeouts, which it needs when it runs on a thread
    // other than the main one.
    curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_CONNECTTIMEOUT, connect_timeout_seconds);
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, transfer_timeout_seconds);
    // libcurl calls the progress function only while NOPROGRESS is off; without this line
    // check_stop would never run.
    curl_easy_setopt(handle.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle.get(), CURLOPT_XFERINFOFUNCTION, check_stop);
    curl_easy_setopt(handle.get(), CURLOPT_XFERINFODATA, &stop);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, collect_answer);
    return handle;
}

std::optional<Http_answer> perform(CURL* handle) {
    Http_answer answer;
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
    if (curl_easy_perform(handle) != CURLE_OK)
        return std::nullopt;
    // A completed exchange returns an answer whatever its status, 404 included; callers check
    // status themselves.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

std::string query_text(CURL* handle, const Form_fields& query) {
    std::string text;
    for (const auto& [name, value] : query) {
        const Curl_text escaped(
            curl_easy_escape(handle, value.c_str(), static_cast<int>(value.size())));
        // For example, {"product":"a b","version":"1"} gives "?product=a%20b&version=1", with
        // names in std::map order. A failed escape leaves that value empty.
        text += (text.empty() ? "?" : "&") + name + "=" + (escaped ? escaped.get() : "");
    }
    return text;
}

}  // namespace

std::optional<Http_answer> http_get(const std::string& url,
                                    const Form_fields& query,
                                    const std::atomic<bool>& stop) {
    const Curl_handle handle = make_handle(url, stop);
    if (!handle)
        return std::nullopt;
    // Escaping needs a handle, so the URL is set once in make_handle and then replaced here with
    // the query added.
    const std::string full_url = url + query_text(handle.get(), query);
    curl_easy_setopt(handle.get(), CURLOPT_URL, full_url.c_str());
    return perform(handle.get());
}

std::optional<Http_answer> http_post_form(const std::string& url,
                                          const Form_fields& fields,
                                          const std::filesystem::path* file,
                                          const std::atomic<bool>& stop) {
    const Curl_handle handle = make_handle(url, stop);
    if (!handle)
        return std::nullopt;
    const Curl_mime form(curl_mime_init(handle.get()));
    for (const auto& [name, value] : fields) {
        curl_mimepart* part = curl_mime_addpart(form.get());
        curl_mime_name(part, name.c_str());
        curl_mime_data(part, value.c_str(), value.size());
    }
    if (file != nullptr) {
        curl_mimepart* part = curl_mime_addpart(form.get());
        curl_mime_name(part, "file");
        if (curl_mime_filedata(part, file->c_str()) != CURLE_OK)
            return std::nullopt;
    }
    curl_easy_setopt(handle.get(), CURLOPT_MIMEPOST, form.get());
    return perform(handle.get());
}

}  // namespace crash_report
