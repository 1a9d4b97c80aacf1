// The library's three exports: the only symbols it shows its callers (exports.map).

#include <memory>
#include <mutex>
#include <type_traits>

#include "library_log.h"
#include "lmlogin/lml_login.h"
#include "login_object.h"

namespace {

std::mutex login_mutex;
std::unique_ptr<lmlogin::Login_object> login;

}  // namespace

extern "C" lml::ILMLogin* LMLoginGetLogin() {
    std::lock_guard lock(login_mutex);
    if (!login)
        login = std::make_unique<lmlogin::Login_object>();
    return login.get();
}

extern "C" void LMLoginExit() {
    std::unique_ptr<lmlogin::Login_object> ending;
    {
        std::lock_guard lock(login_mutex);
        ending = std::move(login);
    }
    // Ending the object waits for a token delivery in progress, outside the lock.
    ending.reset();
    lmlogin::library_log("LMLoginExit");
}

extern "C" void LMLoginSetLogCallBack(lml::LMLoginLogCallBack callback) {
    lmlogin::set_log_callback(callback);
}

static_assert(std::is_same_v<decltype(&LMLoginGetLogin), lml::LMLoginGetLogin>);
static_assert(std::is_same_v<decltype(&LMLoginExit), lml::LMLoginExit>);
static_assert(std::is_same_v<decltype(&LMLoginSetLogCallBack), lml::LMLoginSetLogCallBack>);
