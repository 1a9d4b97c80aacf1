/*
 * Keeps the caller's log callback in an atomic and hands it each log text, widened byte by byte to
 * UTF-16, which suits only ASCII text.
 */
#include "library_log.h"

#include <atomic>
#include <string>

namespace lmlogin {

namespace {

std::atomic<lml::LMLoginLogCallBack> log_callback{nullptr};

}  // namespace

void set_log_callback(lml::LMLoginLogCallBack callback) {
    log_callback = callback;
}

void library_log(std::string_view text) {
    if (const lml::LMLoginLogCallBack callback = log_callback) {
        const std::u16string utf16(text.begin(), text.end());
        callback(utf16.c_str());
    }
}

}  // namespace lmlogin
