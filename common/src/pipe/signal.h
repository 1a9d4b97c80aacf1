#pragma once

// Slots called in the order they were connected. Each slot is a member function together with
// its object; connecting returns a callable that disconnects it again. A slot may disconnect
// itself or any other while the signal is being emitted: a slot disconnected during an emission
// is not called later in it. Main thread only, like everything the slots touch.

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <typeindex>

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
        if (slots_->find(key) == nullptr) {
            slots_->entries.push_back(
                {key, [object, method](Args... args) { (object->*method)(args...); }, true});
        }
        // The disconnector may outlive the signal; it then has nothing left to do.
        return [weak_slots = std::weak_ptr<Slots>(slots_), key] {
            if (const auto slots = weak_slots.lock()) {
                slots->disconnect(key);
            }
        };
    }

    // Nothing is copied per emission: slots connected meanwhile wait for the next one, and
    // disconnected ones stay in place, not called, until no emission runs.
    void emit(Args... args) {
        // A slot may destroy the signal's owner.
        const std::shared_ptr<Slots> slots = slots_;
        const Emission emission(*slots);
        const std::size_t count = slots->entries.size();
        for (std::size_t i = 0; i < count; ++i) {
            const Entry& entry = slots->entries[i];
            if (entry.connected) {
                entry.function(args...);
            }
        }
    }

private:
    using Function = std::function<void(Args...)>;

    struct Entry {
        key_type key;
        Function function;
        bool connected;
    };

    // Entries in connection order. A deque, so that connecting during an emission leaves the
    // entry being called where it is.
    struct Slots {
        std::deque<Entry> entries;
        int emissions_running = 0;

        Entry* find(const key_type& key) {
            const auto entry = std::ranges::find_if(
                entries, [&](const Entry& slot) { return slot.connected && slot.key == key; });
            return entry == entries.end() ? nullptr : &*entry;
        }
        void disconnect(const key_type& key) {
            if (Entry* entry = find(key)) {
                entry->connected = false;
                drop_disconnected();
            }
        }
        void drop_disconnected() {
            if (emissions_running == 0) {
                std::erase_if(entries, [](const Entry& slot) { return !slot.connected; });
            }
        }
    };

    class Emission {
    public:
        explicit Emission(Slots& slots) : slots_(slots) { ++slots_.emissions_running; }
        ~Emission() {
            --slots_.emissions_running;
            slots_.drop_disconnected();
        }
        Emission(const Emission&) = delete;
        Emission& operator=(const Emission&) = delete;

    private:
        Slots& slots_;
    };

    std::shared_ptr<Slots> slots_ = std::make_shared<Slots>();
};

}  // namespace base
