/*
 * Authorises an executable in two firewall profiles in turn, adding an enabled entry under the
 * rule name to each. set_firewall drives the per-profile helper and stops at the first profile
 * that is missing or refuses the entry.
 */
#include "firewall_step.h"

namespace omra_zast {

namespace {

using platform::firewall::Profile_type;

bool authorise_in_profile(platform::firewall::Policy& policy,
                          Profile_type type,
                          const std::u16string& image_path,
                          const std::u16string& rule_name) {
    const auto profile = policy.profile(type);
    if (!profile)
        return false;
    // A disabled entry for the same path counts as absent, so a new enabled entry is added beside
    // it and the old one stays.
    const auto existing = profile->find(image_path);
    if (existing && existing->enabled)
        return true;
    return profile->add({image_path, rule_name, true});
}

}  // namespace

void set_firewall(platform::firewall::Policy& policy,
                  const std::u16string& image_path,
                  const std::u16string& rule_name) {
    if (image_path.empty() || rule_name.empty())
        return;
    for (const auto type : {Profile_type::standard, Profile_type::current}) {
        if (!authorise_in_profile(policy, type, image_path, rule_name))
            return;
    }
}

}  // namespace omra_zast
