#pragma once

// The library's diagnostics go to the caller's log callback, once one is set.

#include <string_view>

#include "lmlogin/lml_login.h"

namespace lmlogin {

void set_log_callback(lml::LMLoginLogCallBack callback);

// `text` is ASCII: tokens and account names are never logged.
void library_log(std::string_view text);

}  // namespace lmlogin
