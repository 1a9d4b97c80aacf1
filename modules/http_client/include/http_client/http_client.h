#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "http_client/http_res.h"
#include "http_client/http_task.h"

namespace omra_zast::http_util {

// Runs tasks one at a time, in start order, on one worker thread, and delivers each task's
// progress and completion on the thread that created it, from inside that thread's message
// pump (peek_message), which must therefore keep pumping.
class Http_client {
public:
    Http_client(const Http_client&) = delete;
    Http_client& operator=(const Http_client&) = delete;

    // The calling thread becomes the delivery thread. True when the client is (or already
    // was) initialised.
    bool init();

    // On success returns the task's id (1, 2, 3 ...) and takes the task. On failure returns 0,
    // destroys the task without calling its callback and reports the task's own status, or
    // 1024 when the worker could not be reached. Either way `task` is empty afterwards. A
    // missing task returns 0 with error 0.
    std::int32_t start_task(std::unique_ptr<Http_task>& task, std::int32_t* error = nullptr);

    // Ends the worker and removes the delivery hook; call it on the delivery thread.
    void stop();

    // The CA bundle that verifies TLS peers of the tasks started from now on; empty: the
    // system's bundle.
    void set_ca_bundle(std::string path);

private:
    friend Http_client& get_http_client();
    Http_client();
    ~Http_client();

    class Pimpl;
    std::unique_ptr<Pimpl> pimpl_;
};

// The process's one client, created on first use and never destroyed: its worker may still
// run while the process exits.
Http_client& get_http_client();

}  // namespace omra_zast::http_util
