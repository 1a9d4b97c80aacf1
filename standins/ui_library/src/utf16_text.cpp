/*
 * Converts texts between the interface's UTF-16 and UTF-8 with GLib, holding each GLib buffer in a
 * unique_ptr so g_free releases it on every return path.
 */
#include "utf16_text.h"

#include <glib.h>

#include <memory>

namespace tarnis_fact {

namespace {

struct G_free {
    void operator()(void* block) const { g_free(block); }
};

}  // namespace

std::optional<std::string> to_utf8(const char16_t* text) {
    // Null is an empty text, not a failure.
    if (text == nullptr) {
        return std::string();
    }
    glong written = 0;
    const std::unique_ptr<gchar, G_free> converted(
        g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text), -1, nullptr, &written, nullptr));
    if (!converted) {
        return std::nullopt;
    }
    return std::string(converted.get(), static_cast<std::size_t>(written));
}

std::optional<std::u16string> to_utf16(std::string_view text) {
    glong written = 0;
    const std::unique_ptr<gunichar2, G_free> converted(
        g_utf8_to_utf16(text.data(), static_cast<glong>(text.size()), nullptr, &written, nullptr));
    if (!converted) {
        return std::nullopt;
    }
    return std::u16string(reinterpret_cast<const char16_t*>(converted.get()),
                          static_cast<std::size_t>(written));
}

}  // namespace tarnis_fact
