#pragma once

// The launcher's login library: the file that "tarnis.ini" beside the executable names, and
// its three exports.

#include <string>

#include "lmlogin/lml_login.h"
#include "platform/dynamic_library.h"

namespace omra_zast::login_mgr {

struct Login_library {
    platform::Dynamic_library module;
    lml::LMLoginGetLogin get_login = nullptr;
    lml::LMLoginExit exit_login = nullptr;
    lml::LMLoginSetLogCallBack set_log_callback = nullptr;
};

// Loads the library named beside `executable_path` (an absolute path) and resolves its exports
// in the order get login, exit, set log callback. Stops at the first failure, logs it and
// answers false; the exports resolved before it stay set.
bool load_login_library(const std::string& executable_path, Login_library& library);

}  // namespace omra_zast::login_mgr
