// The login library calls and is called by position in the virtual tables: a reordered or
// added virtual function would silently call the wrong operation.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "lmlogin/lml_login.h"

namespace {

// Under the Itanium C++ ABI a pointer to a virtual member function holds one plus the byte
// offset of the function's entry in the virtual table.
template <typename Method>
std::size_t position_of(Method method) {
    static_assert(sizeof(Method) == 2 * sizeof(std::ptrdiff_t));
    std::ptrdiff_t words[2];
    std::memcpy(words, &method, sizeof words);
    return static_cast<std::size_t>(words[0] - 1) / sizeof(void*);
}

struct Slot {
    const char* name;
    std::size_t position;
    std::size_t expected;
};

void expect_positions(std::initializer_list<Slot> slots) {
    for (const Slot& slot : slots)
        EXPECT_EQ(slot.position, slot.expected) << slot.name;
}

TEST(Lml_login_layout, login_object_operations_sit_at_their_positions) {
    using lml::ILMLogin;
    expect_positions({
        {"InitLMLogin", position_of(&ILMLogin::InitLMLogin), 0},
        {"AddEventHandler", position_of(&ILMLogin::AddEventHandler), 1},
        {"RemoveEventHandler", position_of(&ILMLogin::RemoveEventHandler), 2},
        {"UseAccount", position_of(&ILMLogin::UseAccount), 11},
        {"RequestTempToken", position_of(&ILMLogin::RequestTempToken), 12},
        {"GetWebToken", position_of(&ILMLogin::GetWebToken), 13},
        {"ReleaseRecord", position_of(&ILMLogin::ReleaseRecord), 15},
    });
}

TEST(Lml_login_layout, event_callbacks_sit_in_their_slots) {
    using lml::ILMLoginEvent;
    expect_positions({
        {"OnLMLogin", position_of(&ILMLoginEvent::OnLMLogin), 0},
        {"OnLMRequestTempToken", position_of(&ILMLoginEvent::OnLMRequestTempToken), 1},
        {"OnLMWebTokenRefresh", position_of(&ILMLoginEvent::OnLMWebTokenRefresh), 2},
        {"OnLMReserved", position_of(&ILMLoginEvent::OnLMReserved), 3},
    });
}

}  // namespace
