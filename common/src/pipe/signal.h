#pragma once

// Slots called in the order they were connected. Each slot is a member function together with
// its object; connecting returns a callable that disconnects it again. A slot may disconnect
// itself or any other while the signal is being emitted: a slot disconnected during an emission
// is not called later in it. Main thread only, like everything the slots touch.

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <typeindex>
#include <vector>

namespace base {

namespace detail_for_signals {

// Identifies a slot by its object and its member function.
struct key_type {
    const void* object;
    std::type_index owner_type;
    std::array<unsigned char, 2 * sizeof(void*)> method;  // the member pointer's bytes

    template <typename T, typename Method>
    static key_type make(const T* object, Method method) {
        static_assert(sizeof method <= sizeof(key_type::method));
        key_type key{object, typeid(T), {}};
        std::memcpy(key.method.data(), &method, sizeof method);
        return key;
    }

    friend bool operator<(const key_type& left, const key_type& right) {
        return std::tie(left.object, left.owner_type, left.method) <
               std::tie(right.object, right.owner_type, right.method);
    }
    friend bool operator==(const key_type& left, const key_type& right) = default;
};

}  // namespace detail_for_signals

template <typename... Args>
class signal {
public:
    using key_type = detail_for_signals::key_type;

    // Connecting a slot that is already connected changes nothing.
    template <typename T>
    std::function<void()> connect(T* object, void (T::*method)(Args...)) {
        const key_type key = key_type::make(object, method);
        const bool added =
            slots_->functions
                .try_emplace(key, [object, method](Args... args) { (object->*method)(args...); })
                .second;
        if (added) {
            std::erase(slots_->order, key);
            slots_->order.push_back(key);
        }
        // The disconnector may outlive the signal; it then has nothing left to do.
        return [weak_slots = std::weak_ptr<Slots>(slots_), key] {
            if (const auto slots = weak_slots.lock()) {
                slots->functions.erase(key);
            }
        };
    }

    void emit(Args... args) {
        // Copies, so that slots may connect and disconnect while they run.
        const std::shared_ptr<Slots> slots = slots_;
        const std::vector<key_type> order = slots->order;
        for (const key_type& key : order) {
            const auto entry = slots->functions.find(key);
            if (entry != slots->functions.end()) {
                const Function function = entry->second;
                function(args...);
            }
        }
        std::erase_if(slots->order,
                      [&](const key_type& key) { return !slots->functions.contains(key); });
    }

private:
    using Function = std::function<void(Args...)>;

    struct Slots {
        std::map<key_type, Function> functions;
        std::vector<key_type> order;  // connection order; may hold keys disconnected since
    };

    std::shared_ptr<Slots> slots_ = std::make_shared<Slots>();
};

}  // namespace base
