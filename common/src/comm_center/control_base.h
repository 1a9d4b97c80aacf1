#pragma once

// Base of every object that registers services or subscriptions with the communication
// centre: the registrations leave with the object. A derived object registers with itself as
// owner (`this`); the centre's overloads taking a control_base* make sure the owner is its
// control_base part whatever its other bases.

namespace omra_zast::common {

class control_base {
public:
    control_base() = default;
    // Removes the object's services, then its subscriptions.
    virtual ~control_base();
    control_base(const control_base&) = delete;
    control_base& operator=(const control_base&) = delete;
};

}  // namespace omra_zast::common
