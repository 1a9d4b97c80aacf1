/*
 * Serves registered image files over HTTP from listeners that run inside the platform's wait loop
 * rather than on threads of their own. Init registers the server as a wait source; prepare
 * collects each listener's sockets and the earliest time-out, and dispatch runs every listener
 * once. AddUrl maps exact URLs to files and starts one listener per origin. All listeners share
 * url_table_ through HandleHttpReqest, which checks head size, Host and method before looking the
 * URL up. UnInit drops the listeners, the table and the wait source together.
 */
#include "image_server/image_http_server.h"

#include <microhttpd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <utility>

#include "image_server/image_http_url.h"
#include "logging/log.h"
#include "logging/log_escape.h"

namespace omra_zast::mira_plugin {

namespace {

// Host names compare without case; the port must be written as registered.
bool is_registered_host(const Image_http_exchange& exchange) {
    const std::string_view host = exchange.host();
    const std::string_view authority = exchange.authority();
    // std::ranges::equal also compares the lengths: "LOCALHOST:8080" matches "localhost:8080", but
    // "localhost" alone or a missing Host header does not.
    return std::ranges::equal(host, authority, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

}  // namespace

bool image_http_server::Init() {
    VLOG(notice, "Init");
    // A second Init changes nothing and still answers true.
    if (is_init_) {
        VLOG(notice, "Inited");
        return true;
    }
    // libmicrohttpd needs no global start: listening begins with the first URL of an address
    is_init_ = true;
    wait_source_id_ = platform::add_wait_source(*this);
    return true;
}

image_http_server::~image_http_server() {
    // UnInit leaves -1 here, so the destructor does not remove the wait source a second time.
    if (wait_source_id_ >= 0)
        platform::remove_wait_source(wait_source_id_);
}

std::optional<std::uint32_t> image_http_server::prepare(std::vector<pollfd>& fds) {
    std::optional<std::uint32_t> earliest;
    for (const auto& [origin, listener] : listeners_) {
        const auto timeout = listener->add_wait_descriptors(fds);
        // Listeners without a time-out do not bound the wait: 5000 and 0 give 0, and when no
        // listener has a time-out the result has no value.
        if (timeout && (!earliest || *timeout < *earliest))
            earliest = timeout;
    }
    return earliest;
}

void image_http_server::dispatch(std::span<const pollfd>, std::uint32_t) {
    // Which descriptors fired is ignored: every listener is run once.
    poll();
}

bool image_http_server::AddUrl(const Files& files) {
    VLOG(notice, "AddUrl");
    if (!is_init_) {
        VLOG(error, "AddUrl is_init_==false");
        return false;
    }
    for (const auto& [file, url] : files) {
        VLOG(notice, "AddUrl url=%s, file=%s", url.c_str(), file.c_str());
        // A URL that fails is logged and skipped; the others are still added.
        if (const std::error_code error = listen_for(url)) {
            VLOG(error, "AddUrl HttpAddUrl error=%u", static_cast<unsigned>(error.value()));
            continue;
        }
        url_table_.emplace(url, file);
    }
    // True when any URL is registered, including those from earlier calls, even if every URL in
    // this call failed.
    return !url_table_.empty();
}

void image_http_server::RemoveUrl(const std::vector<std::string>& urls) {
    for (const std::string& url : urls) {
        // Listeners stay open; a removed URL is then answered 404.
        if (url_table_.erase(url) != 0)
            VLOG(notice, "RemoveUrl url=%s", url.c_str());
    }
}

std::string image_http_server::ListenOnFreePort(const std::string& host) {
    if (!is_init_) {
        VLOG(error, "ListenOnFreePort is_init_==false");
        return {};
    }
    const bool ipv6 = host.find(':') != std::string::npos;
    const Image_http_url where{host, 0, "http://" + (ipv6 ? "[" + host + "]" : host) + ":0"};
    std::error_code error;
    auto listener = Image_http_listener::start(
        where, [this](Image_http_exchange& exchange) { HandleHttpReqest(exchange); }, error);
    if (!listener) {
        VLOG(error, "ListenOnFreePort host=%s error=%u", host.c_str(),
             static_cast<unsigned>(error.value()));
        return {};
    }
    std::string origin = listener->origin();
    VLOG(notice, "ListenOnFreePort origin=%s", origin.c_str());
    listeners_.emplace(origin, std::move(listener));
    return origin;
}

std::error_code image_http_server::listen_for(const std::string& url) {
    const auto where = parse_image_http_url(url);
    if (!where)
        return std::make_error_code(std::errc::invalid_argument);
    // A URL registered twice fails, and the first file stays mapped.
    if (url_table_.contains(url))
        return std::make_error_code(std::errc::file_exists);
    // An origin already listening needs no new listener.
    if (listeners_.contains(where->origin))
        return {};
    std::error_code error;
    auto listener = Image_http_listener::start(
        *where, [this](Image_http_exchange& exchange) { HandleHttpReqest(exchange); }, error);
    if (listener)
        listeners_.emplace(where->origin, std::move(listener));
    return error;
}

void image_http_server::poll() {
    if (!is_init_)
        return;
    for (auto& [origin, listener] : listeners_)
        listener->run();
}

void image_http_server::HandleHttpReqest(Image_http_exchange& exchange) {
    const std::string& url = exchange.url();
    // Answered 413 before any other check.
    if (const std::size_t size = exchange.head_size(); size > request_buffer_size) {
        VLOG(error, "HandleHttpReqest request too large, size=%zu url=%s", size, url.c_str());
        SendHttpResponse(exchange, MHD_HTTP_CONTENT_TOO_LARGE, nullptr);
        return;
    }
    // A page that rebinds its own host name to the loopback address must not reach the files:
    // only a request addressed to the registered host and port is served.
    if (!is_registered_host(exchange)) {
        VLOG(notice, "HandleHttpReqest foreign host=%s url=%s",
             base::escape_for_log(exchange.host()).c_str(), url.c_str());
        SendHttpResponse(exchange, MHD_HTTP_NOT_FOUND, nullptr);
        return;
    }
    // Compared exactly, so HEAD and a lowercase "get" get 503.
    if (exchange.method() != MHD_HTTP_METHOD_GET) {
        VLOG(notice, "HandleHttpReqest  a unknown request for %s", url.c_str());
        SendHttpResponse(exchange, MHD_HTTP_SERVICE_UNAVAILABLE, nullptr);
        return;
    }
    VLOG(notice, "HandleHttpReqest GET request url=%s", url.c_str());
    // The key is the origin plus the raw target, query included: "/a.jpg?x=1" does not find
    // "/a.jpg".
    const auto entry = url_table_.find(url);
    if (entry == url_table_.end())
        SendHttpResponse(exchange, MHD_HTTP_NOT_FOUND, nullptr);
    else
        SendHttpResponse(exchange, MHD_HTTP_OK, &entry->second);
}

// The status line carries libmicrohttpd's standard reason phrase ("Not Found", "Service
// Unavailable"): it offers no way to write another one, and clients read only the status.
void image_http_server::SendHttpResponse(Image_http_exchange& exchange,
                                         unsigned status,
                                         const std::string* file) {
    VLOG(notice, "SendHttpResponse status_code=%u entity_data=%s", status,
         file ? file->c_str() : "");
    bool sent = false;
    if (file) {
        std::error_code open_error;
        // Every file is served as image/jpeg whatever its content.
        sent = exchange.send_file(status, *file, "image/jpeg", open_error);
        if (open_error)
            VLOG(error, "SendHttpResponse CreateFileW error=%u",
                 static_cast<unsigned>(open_error.value()));
    } else {
        sent = exchange.send_empty(status);
    }
    // libmicrohttpd gives no reason for a refused response
    if (!sent)
        VLOG(error, "SendHttpResponse HttpSendHttpResponse error=%u", static_cast<unsigned>(EIO));
}

bool image_http_server::UnInit() {
    VLOG(notice, "UnInit");
    if (!is_init_) {
        VLOG(notice, "UnInit is_init_ == false");
        return false;
    }
    // Listeners go first, stopping their daemons, before the table their handlers read is cleared.
    listeners_.clear();
    url_table_.clear();
    is_init_ = false;
    platform::remove_wait_source(std::exchange(wait_source_id_, -1));
    return true;
}

}  // namespace omra_zast::mira_plugin
