/*
 * Tests set_firewall against Memory_policy, an in-memory Policy whose profiles sit in a map the
 * test seeds and inspects directly. Each profile() call wraps the stored data in a fresh
 * Memory_profile that edits it in place, and a profile can be told to refuse additions. The cases
 * cover adding to both profiles, keeping an enabled entry, adding beside a disabled one, stopping
 * after a failed or missing first profile, and ignoring empty input.
 */
#include "firewall_step.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace omra_zast {
namespace {

using platform::firewall::Authorized_application;
using platform::firewall::Profile_type;

// A firewall policy held in memory: profiles by type, each a list of authorised programs.
class Memory_policy final : public platform::firewall::Policy {
public:
    struct Profile_data {
        std::vector<Authorized_application> applications;
        // When set, add returns false without storing anything, which stands for a refused write.
        bool add_fails = false;
    };

    std::map<Profile_type, Profile_data> profiles;

    // A type absent from the map yields null, like a profile the system lacks; seeding a type with
    // operator[] makes it present.
    std::unique_ptr<platform::firewall::Profile> profile(Profile_type type) override {
        const auto found = profiles.find(type);
        if (found == profiles.end())
            return nullptr;
        return std::make_unique<Memory_profile>(found->second);
    }

private:
    class Memory_profile final : public platform::firewall::Profile {
    public:
        // Holds a reference into the map, so it must not outlive the policy, and the entries it
        // adds land in the test's data.
        explicit Memory_profile(Profile_data& data) : data_(data) {}
        // Returns a copy of the first entry with the same path, enabled or not.
        std::unique_ptr<Authorized_application> find(const std::u16string& path) override {
            for (const auto& application : data_.applications) {
                if (application.image_path == path)
                    return std::make_unique<Authorized_application>(application);
            }
            return nullptr;
        }
        bool add(const Authorized_application& application) override {
            if (data_.add_fails)
                return false;
            data_.applications.push_back(application);
            return true;
        }

    private:
        Profile_data& data_;
    };
};

const std::u16string path = u"/opt/apps/velk_helper/velk_helper";
const std::u16string rule = u"VELK官方助手";

TEST(Firewall_step, AuthorisesInStandardThenCurrentProfile) {
    Memory_policy policy;
    // operator[] creates empty profiles, so both types exist with no entries.
    policy.profiles[Profile_type::standard];
    policy.profiles[Profile_type::current];
    set_firewall(policy, path, rule);
    for (const auto type : {Profile_type::standard, Profile_type::current}) {
        const auto& added = policy.profiles[type].applications;
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added[0].image_path, path);
        EXPECT_EQ(added[0].name, rule);
        EXPECT_TRUE(added[0].enabled);
    }
}

TEST(Firewall_step, KeepsAnEnabledEntryAndReplacesNoDisabledOne) {
    Memory_policy policy;
    policy.profiles[Profile_type::standard].applications = {{path, u"old", true}};
    // The disabled entry is kept and the new enabled one is appended after it, hence size 2 and
    // the new rule name at index 1.
    policy.profiles[Profile_type::current].applications = {{path, u"old", false}};
    set_firewall(policy, path, rule);
    EXPECT_EQ(policy.profiles[Profile_type::standard].applications.size(), 1u);
    ASSERT_EQ(policy.profiles[Profile_type::current].applications.size(), 2u);
    EXPECT_EQ(policy.profiles[Profile_type::current].applications[1].name, rule);
}

TEST(Firewall_step, FailureInFirstProfileSkipsTheSecond) {
    Memory_policy policy;
    policy.profiles[Profile_type::standard].add_fails = true;
    policy.profiles[Profile_type::current];
    set_firewall(policy, path, rule);
    EXPECT_TRUE(policy.profiles[Profile_type::current].applications.empty());

    // With no standard profile, the step ends before the current profile is touched.
    Memory_policy missing_first;
    missing_first.profiles[Profile_type::current];
    set_firewall(missing_first, path, rule);
    EXPECT_TRUE(missing_first.profiles[Profile_type::current].applications.empty());
}

TEST(Firewall_step, EmptyPathOrNameDoesNothing) {
    Memory_policy policy;
    policy.profiles[Profile_type::standard];
    set_firewall(policy, u"", rule);
    set_firewall(policy, path, u"");
    EXPECT_TRUE(policy.profiles[Profile_type::standard].applications.empty());
}

}  // namespace
}  // namespace omra_zast
