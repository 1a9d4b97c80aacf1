#include "curl_handles.h"

#include <array>
#include <mutex>

namespace omra_zast::http_util {

namespace {

// Tasks are built and destroyed on the owner thread while the worker transfers, so the share
// guards each kind of shared data with a lock of its own.
std::array<std::mutex, CURL_LOCK_DATA_LAST>& share_locks() {
    static auto* locks = new std::array<std::mutex, CURL_LOCK_DATA_LAST>;
    return *locks;
}

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void*) {
    share_locks()[data].lock();
}

void unlock_share(CURL*, curl_lock_data data, void*) {
    share_locks()[data].unlock();
}

// One connection cache, DNS cache and TLS session cache for all tasks, so that a task reuses
// the connection an earlier one left open to the same server, as one long-lived handle
// would. libcurl reuses a connection only for a task with the same TLS settings.
CURLSH* make_share() {
    CURLSH* share = curl_share_init();
    if (share == nullptr) {
        return nullptr;
    }
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &lock_share);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &unlock_share);
    for (const curl_lock_data data :
         {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
        curl_share_setopt(share, CURLSHOPT_SHARE, data);
    }
    return share;
}

// Never cleaned up: handles may still use it while the process exits.
CURLSH* shared_caches() {
    static CURLSH* const share = make_share();
    return share;
}

}  // namespace

Easy_handle make_easy_handle() {
    static const CURLcode global_init = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (global_init != CURLE_OK) {
        return nullptr;
    }
    Easy_handle easy(curl_easy_init());
    if (easy && shared_caches() != nullptr) {
        curl_easy_setopt(easy.get(), CURLOPT_SHARE, shared_caches());
    }
    return easy;
}

}  // namespace omra_zast::http_util
