/*
 * Runs the simulator over libmicrohttpd with one thread per connection. The access handler is
 * called several times for each request: the first call creates a Pending_request holding method,
 * path and headers, later calls append upload chunks to its body, and the call with no data left
 * hands the request to the server's handler and queues the answer. The completion callback frees
 * that state. Answers with a drip time are served through a content-reader callback that sleeps
 * between pieces, and every sleep goes through the server's Stop_signal so that stopping cuts
 * delays short.
 */
#include "sim_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace web_service_sim {

namespace {

// Passed as MHD_OPTION_CONNECTION_TIMEOUT, so a connection idle this many seconds is closed.
constexpr unsigned idle_connection_timeout_s = 30;
// A dripping body is cut into about this many pieces; see piece_size.
constexpr std::size_t drip_pieces = 10;

// What one connection collects over the calls of the access handler.
struct Pending_request {
    Sim_request request;
};

// The body of a dripping answer, handed out piece by piece with pauses in between.
struct Drip_state {
    std::string body;
    std::chrono::milliseconds duration;
    Stop_signal* stop;
};

// Called by MHD_get_connection_values once per header; a header without a value is stored with an
// empty one, and MHD_YES keeps the iteration going.
MHD_Result add_header(void* headers, MHD_ValueKind, const char* key, const char* value) {
    static_cast<std::vector<std::pair<std::string, std::string>>*>(headers)->emplace_back(
        key, value != nullptr ? value : "");
    return MHD_YES;
}

std::size_t piece_size(std::size_t body_size) {
    // Rounds up and never gives zero: 25 bytes give pieces of 3, and 5 bytes give pieces of 1.
    return std::max<std::size_t>(1, (body_size + drip_pieces - 1) / drip_pieces);
}

ssize_t read_drip(void* state, std::uint64_t position, char* buffer, std::size_t max) {
    auto& drip = *static_cast<Drip_state*>(state);
    // position is the offset already handed out; reaching the body's size ends the stream.
    if (position >= drip.body.size()) {
        return MHD_CONTENT_READER_END_OF_STREAM;
    }
    // The piece is also bounded by the buffer MHD offers and by what remains, so the last piece of
    // a 25-byte body in pieces of 3 is 1 byte.
    const std::size_t length =
        std::min({piece_size(drip.body.size()), max, drip.body.size() - position});
    // Paused in proportion to the piece, so the whole body takes the asked time however
    // large the pieces that the connection's buffer allows.
    if (!drip.stop->sleep_for(drip.duration * static_cast<std::int64_t>(length) /
                              static_cast<std::int64_t>(drip.body.size()))) {
        // With 1000 ms over 25 bytes, a 3-byte piece waits 120 ms; a stop during the pause aborts
        // the response rather than sending the rest.
        return MHD_CONTENT_READER_END_WITH_ERROR;
    }
    std::memcpy(buffer, drip.body.data() + position, length);
    return static_cast<ssize_t>(length);
}

// Given to MHD as the reader's free callback, so MHD owns the Drip_state once the response exists.
void free_drip(void* state) {
    delete static_cast<Drip_state*>(state);
}

MHD_Response* make_response(const Sim_response& answer, Stop_signal& stop) {
    // Without drip time, or with nothing to drip, MHD copies the body into a buffer response at
    // once.
    if (answer.drip.count() == 0 || answer.body.empty()) {
        return MHD_create_response_from_buffer(
            answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
    }
    // Holds its own copy of the body, because the reader runs after the answer in send_answer is
    // gone.
    auto drip = std::make_unique<Drip_state>(Drip_state{answer.body, answer.drip, &stop});
    MHD_Response* response = MHD_create_response_from_callback(answer.body.size(), 4096, &read_drip,
                                                               drip.get(), &free_drip);
    // Ownership passes to MHD only when the response was created; otherwise the unique_ptr deletes
    // the state on return.
    if (response != nullptr) {
        (void)drip.release();
    }
    return response;
}

MHD_Result send_answer(MHD_Connection* connection, Sim_server& server, const Sim_request& request) {
    // The handler runs before the delay, so recording and counting happen when the request
    // arrives, not after the wait.
    const Sim_response answer = server.handler()(request);
    // Returning MHD_NO when stopped makes MHD close the connection without an answer.
    if (!server.stop_signal().sleep_for(answer.delay)) {
        return MHD_NO;
    }
    MHD_Response* response = make_response(answer, server.stop_signal());
    if (response == nullptr) {
        return MHD_NO;
    }
    if (!answer.content_type.empty()) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                                answer.content_type.c_str());
    }
    for (const auto& [name, value] : answer.headers) {
        MHD_add_response_header(response, name.c_str(), value.c_str());
    }
    // MHD keeps its own reference to a queued response, so destroying it here only drops this
    // function's hold.
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result on_request(void* server,
                      MHD_Connection* connection,
                      const char* url,
                      const char* method,
                      const char* /*version*/,
                      const char* upload_data,
                      std::size_t* upload_data_size,
                      void** connection_state) {
    auto* pending = static_cast<Pending_request*>(*connection_state);
    // A null state means the first call for this request, which carries only the headers.
    if (pending == nullptr) {
        pending = new Pending_request{Sim_request{method, url, {}, {}}};
        MHD_get_connection_values(connection, MHD_HEADER_KIND, &add_header,
                                  &pending->request.headers);
        *connection_state = pending;
        // Returning without an answer on the first call lets MHD go on to read the body.
        return MHD_YES;
    }
    if (*upload_data_size != 0) {
        pending->request.body.append(upload_data, *upload_data_size);
        *upload_data_size = 0;
        return MHD_YES;
    }
    return send_answer(connection, *static_cast<Sim_server*>(server), pending->request);
}

void on_request_completed(void*,
                          MHD_Connection*,
                          void** connection_state,
                          MHD_RequestTerminationCode) {
    // Frees what on_request allocated for this request; deleting null is harmless when none was
    // made.
    delete static_cast<Pending_request*>(*connection_state);
    *connection_state = nullptr;
}

}  // namespace

bool Stop_signal::sleep_for(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    // wait_for with a predicate returns true once stopped_ is set, so the result is negated: true
    // means the whole time passed, and a zero duration returns at once, false only when already
    // stopped.
    return !woken_.wait_for(lock, duration, [this] { return stopped_; });
}

void Stop_signal::stop() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the lock so that a sleeper between its check and its wait cannot miss the
        // notify.
        stopped_ = true;
    }
    woken_.notify_all();
}

void Sim_server::Daemon_stop::operator()(MHD_Daemon* daemon) const {
    MHD_stop_daemon(daemon);
}

Sim_server::Sim_server(std::uint16_t port, std::optional<Tls_identity> tls, Handler handler)
    : handler_(std::move(handler)), tls_(std::move(tls)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Binds to loopback only.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    // One thread per connection needs the internal polling thread; MHD_USE_AUTO lets MHD choose
    // the polling method.
    unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD |
                     MHD_USE_AUTO | MHD_USE_ERROR_LOG;
    if (tls_) {
        if (MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
            throw std::runtime_error("libmicrohttpd was built without TLS");
        }
        flags |= MHD_USE_TLS;
    }
    std::vector<MHD_OptionItem> options{
        {MHD_OPTION_SOCK_ADDR, 0, &address},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&on_request_completed), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, idle_connection_timeout_s, nullptr},
    };
    if (tls_) {
        // The PEM strings are passed by pointer and are NUL-terminated by std::string, so tls_
        // must live as long as the daemon, which the destructor's explicit reset keeps.
        options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, tls_->certificate_pem.data()});
        options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, tls_->key_pem.data()});
    }
    options.push_back({MHD_OPTION_END, 0, nullptr});
    // Passes this as the access handler's closure, which on_request casts back to Sim_server.
    daemon_.reset(MHD_start_daemon(flags, port, nullptr, nullptr, &on_request, this,
                                   MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END));
    if (!daemon_) {
        throw std::runtime_error("cannot start the server on port " + std::to_string(port));
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_.get(), MHD_DAEMON_INFO_BIND_PORT);
    // With port 0 this reads back the port actually bound, falling back to the asked port when the
    // info is unavailable.
    port_ = info != nullptr ? info->port : port;
}

Sim_server::~Sim_server() {
    // Stops first to wake answers sleeping in delays or drips, so that MHD_stop_daemon does not
    // wait for them to run out.
    stop_signal_.stop();
    daemon_.reset();
}

}  // namespace web_service_sim
