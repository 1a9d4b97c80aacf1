#pragma once

// The library's answers, from "LMLogin.ini" beside the library file. The file is read on
// every call, so a test (or a user) can change the answers while the library runs.

#include <chrono>
#include <cstdint>
#include <string>

namespace lmlogin {

struct Login_settings {
    std::string web_token;
    std::string temp_token;
    std::chrono::milliseconds temp_token_delay{0};
    // Failure switches.
    bool fail_init = false;
    bool fail_use_account = false;
    bool refuse_temp_token = false;
    bool no_web_token = false;
    // Delivered instead of the temporary token when not zero.
    std::uint32_t temp_token_error = 0;
};

Login_settings read_login_settings();

}  // namespace lmlogin
