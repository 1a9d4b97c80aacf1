/*
 * Gives a firewall policy with nothing to change: every profile request returns null, and the
 * first one from any thread logs why, once per process.
 */
#include "platform/firewall.h"

#include <mutex>

#include "platform/debug_output.h"

namespace platform::firewall {
namespace {

class No_firewall_policy final : public Policy {
public:
    std::unique_ptr<Profile> profile(Profile_type) override {
        static std::once_flag told;
        std::call_once(told, [] {
            output_debug_string(
                "[firewall] Linux has no per-program firewall authorisation to change");
        });
        return nullptr;
    }
};

}  // namespace

std::unique_ptr<Policy> make_system_policy() {
    return std::make_unique<No_firewall_policy>();
}

}  // namespace platform::firewall
