#pragma once

// Text that comes from outside (a page, a peer) goes into a log line escaped, so it can neither
// start a line of its own nor hide part of one: a log line begins with "\n[", and a reader
// trusts every line that looks like the helper's.

#include <string>
#include <string_view>

namespace base {

// Control characters (U+0000 to U+001F and DEL) become "\n", "\r", "\t" or "\xNN", and a
// backslash is doubled, so the escaped text reads back unambiguously. Other bytes, UTF-8
// included, are kept.
std::string escape_for_log(std::string_view text);

}  // namespace base
