/*
 * Wraps one libmicrohttpd request: it keeps the method, the listener's origin and the raw target,
 * answers the Host header and the size of the request head, and queues either an empty response or
 * one that streams a file. Responses are held in a unique_ptr that destroys them at scope end,
 * after MHD_queue_response has taken its own reference. answered_ records whether the last send
 * queued anything.
 */
#include "image_server/image_http_exchange.h"

#include <microhttpd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "platform/readable_file.h"

namespace omra_zast::mira_plugin {

namespace {

struct Response_release {
    void operator()(MHD_Response* response) const { MHD_destroy_response(response); }
};
using Response = std::unique_ptr<MHD_Response, Response_release>;

Response empty_response() {
    // A zero-length body needs no buffer, so nullptr with the persistent mode is enough.
    return Response(MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT));
}

// The response owns the descriptor from the moment it exists.
Response file_response(const std::string& path, std::error_code& error) {
    std::optional<platform::Readable_file> file = platform::open_readable_file(path, error);
    if (!file)
        return nullptr;
    Response response(MHD_create_response_from_fd64(file->size, file->fd.get()));
    // The descriptor is released from the file only once the response exists; when creation fails
    // the file keeps it, and the error is set to ENOMEM.
    if (response)
        file->fd.release();
    else
        error.assign(ENOMEM, std::generic_category());
    return response;
}

MHD_Result add_header_size(void* total, MHD_ValueKind, const char* name, const char* value) {
    // "name: value" and its line end
    *static_cast<std::size_t*>(total) +=
        std::strlen(name) + 2 + (value ? std::strlen(value) : 0) + 2;
    return MHD_YES;
}

// "http://host:port" without its scheme.
std::string_view authority_of(std::string_view origin) {
    const std::size_t slashes = origin.find("//");
    return slashes == std::string_view::npos ? origin : origin.substr(slashes + 2);
}

}  // namespace

Image_http_exchange::Image_http_exchange(MHD_Connection* connection,
                                         std::string method,
                                         std::string_view version,
                                         std::string_view origin,
                                         std::string_view target)
    : connection_(connection),
      method_(std::move(method)),
      url_(std::string(origin).append(target)),
      authority_(authority_of(origin)),
      target_size_(target.size()),
      version_size_(version.size()) {}

std::string_view Image_http_exchange::host() const {
    const char* host =
        MHD_lookup_connection_value(connection_, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
    return host != nullptr ? std::string_view(host) : std::string_view();
}

std::size_t Image_http_exchange::head_size() const {
    // "METHOD target VERSION" and its line end, then the closing empty line
    std::size_t total = method_.size() + 1 + target_size_ + 1 + version_size_ + 2 + 2;
    MHD_get_connection_values(connection_, MHD_HEADER_KIND, &add_header_size, &total);
    return total;
}

bool Image_http_exchange::send_empty(unsigned status) {
    const Response response = empty_response();
    // Set on every send, so a failed later send clears an earlier success.
    answered_ = response && MHD_queue_response(connection_, status, response.get()) == MHD_YES;
    return answered_;
}

bool Image_http_exchange::send_file(unsigned status,
                                    const std::string& path,
                                    const char* content_type,
                                    std::error_code& open_error) {
    Response response = file_response(path, open_error);
    // The fallback still gets the Content-Type header and the requested status, e.g. 200 with no
    // body.
    if (!response)
        response = empty_response();
    answered_ = response &&
                MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONTENT_TYPE,
                                        content_type) == MHD_YES &&
                MHD_queue_response(connection_, status, response.get()) == MHD_YES;
    return answered_;
}

}  // namespace omra_zast::mira_plugin
