#pragma once

// Makes local image files reachable by URL for the pages the helper shows. Each registered
// URL names one file; a GET of exactly that URL, query included, answers the file as a JPEG
// image, anything else an error status. The server listens only on the hosts and ports the
// registered URLs name and works only when polled: main thread only, no thread of its own.
// Once initialised, its sockets join the initialising thread's wait, whose pump polls it.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "image_server/image_http_exchange.h"
#include "image_server/image_http_listener.h"
#include "platform/message_queue.h"

namespace omra_zast::mira_plugin {

class image_http_server final : public platform::Wait_source {
public:
    // Local file path to its URL, "http://host:port/path[?query]".
    using Files = std::map<std::string, std::string>;

    image_http_server() = default;
    ~image_http_server() override;
    // The listeners call back into this object.
    image_http_server(const image_http_server&) = delete;
    image_http_server& operator=(const image_http_server&) = delete;

    // True when the server is initialised, also when it already was.
    bool Init();
    // True when at least one URL is served afterwards; false before Init.
    bool AddUrl(const Files& files);
    // Stops answering the URLs (their files stay); the listeners keep their ports.
    void RemoveUrl(const std::vector<std::string>& urls);
    // Listens on `host` at a port the kernel chooses, for URLs registered afterwards under the
    // origin it answers, "http://host:port"; empty before Init or when it cannot listen.
    std::string ListenOnFreePort(const std::string& host);
    // Answers what is waiting without blocking; nothing before Init.
    void poll();
    // True when it shut an initialised server down.
    bool UnInit();

    std::optional<std::uint32_t> prepare(std::vector<pollfd>& fds) override;
    void dispatch(std::span<const pollfd> polled, std::uint32_t budget_ms) override;

private:
    // The request's head must fit into what the server reads of a request.
    static constexpr std::size_t request_buffer_size = 4096;

    // Starts listening on the URL's host and port unless already listening there.
    std::error_code listen_for(const std::string& url);
    void HandleHttpReqest(Image_http_exchange& exchange);
    void SendHttpResponse(Image_http_exchange& exchange, unsigned status, const std::string* file);

    std::map<std::string, std::string> url_table_;  // URL to file
    bool is_init_ = false;
    int wait_source_id_ = -1;
    std::map<std::string, std::unique_ptr<Image_http_listener>> listeners_;  // by origin
};

}  // namespace omra_zast::mira_plugin
