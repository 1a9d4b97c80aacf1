#pragma once

#include <memory>
#include <string>

namespace platform::firewall {

// The shape of the Windows Firewall's per-program authorisation, so the helper's firewall
// step can run against any backend. Texts are UTF-16, as the firewall takes them.

enum class Profile_type { standard = 1, current = 2 };

struct Authorized_application {
    std::u16string image_path;
    std::u16string name;
    bool enabled = true;
};

class Profile {
public:
    virtual ~Profile() = default;
    // The entry whose key is the image path, if any.
    virtual std::unique_ptr<Authorized_application> find(const std::u16string& image_path) = 0;
    virtual bool add(const Authorized_application& application) = 0;
};

class Policy {
public:
    virtual ~Policy() = default;
    // Nothing when the profile cannot be had.
    virtual std::unique_ptr<Profile> profile(Profile_type type) = 0;
};

// Linux has no per-program authorisation: this backend has no profile to change and says so
// once on the debugger output.
std::unique_ptr<Policy> make_system_policy();

}  // namespace platform::firewall
