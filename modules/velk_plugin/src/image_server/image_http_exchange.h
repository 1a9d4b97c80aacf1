#pragma once

// One request to the image server and its answer, over a libmicrohttpd connection. Valid only
// while the listener hands it to its owner.

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

struct MHD_Connection;

namespace omra_zast::mira_plugin {

class Image_http_exchange {
public:
    // `target` exactly as the request line carried it; `origin` "http://host:port" of the
    // listener that took the request.
    Image_http_exchange(MHD_Connection* connection,
                        std::string method,
                        std::string_view version,
                        std::string_view origin,
                        std::string_view target);
    Image_http_exchange(const Image_http_exchange&) = delete;
    Image_http_exchange& operator=(const Image_http_exchange&) = delete;

    const std::string& method() const { return method_; }
    // The request's Host header, empty without one.
    std::string_view host() const;
    // "host:port" of the listener that took the request, as the registered URLs write it.
    std::string_view authority() const { return authority_; }
    // The origin followed by the target.
    const std::string& url() const { return url_; }
    // Bytes of the request line and the header lines with their line ends and the empty line
    // that closes them; the body is not counted.
    std::size_t head_size() const;

    // Each answers false when libmicrohttpd refused to queue the response.
    bool send_empty(unsigned status);
    // A file that cannot be opened gives the same answer without body; `open_error` says why.
    bool send_file(unsigned status,
                   const std::string& path,
                   const char* content_type,
                   std::error_code& open_error);

    // Whether a response was queued; without one the connection is closed.
    bool answered() const { return answered_; }

private:
    MHD_Connection* connection_;
    std::string method_;
    std::string url_;
    std::string authority_;
    std::size_t target_size_;
    std::size_t version_size_;
    bool answered_ = false;
};

}  // namespace omra_zast::mira_plugin
