#pragma once

#include <string>

#include "platform/firewall.h"

namespace omra_zast {

// Authorises the executable in the standard and then the current firewall profile, unless
// an enabled entry for the same path is there already. Every failure is silent: a failure
// in a profile ends the step.
void set_firewall(platform::firewall::Policy& policy,
                  const std::u16string& image_path,
                  const std::u16string& rule_name);

}  // namespace omra_zast
