#pragma once

// Request and answer bodies may carry the account's ticket or cookie header (a page asks for
// them), which must not reach the log in the clear.

#include <string>
#include <string_view>

namespace omra_zast::common::comm {

// The body itself, or only its length when it may carry a ticket or cookie.
std::string loggable_body(std::string_view body);

}  // namespace omra_zast::common::comm
