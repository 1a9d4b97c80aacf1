#pragma once

// Headless objects show nothing; the calls the host makes on their pages are kept until a test
// takes them (tarnis_headless.h).

#include <cstdint>
#include <string>
#include <vector>

#include "native_part.h"

namespace tarnis_fact {

struct Script_call {
    std::uint32_t object_id = 0;
    std::string function;
    std::string parameter;
};

using Script_calls = std::vector<Script_call>;

class Headless_page final : public Native_part {
public:
    Headless_page(Script_calls& calls, std::uint32_t object_id)
        : calls_(calls), object_id_(object_id) {}

    void place(const Tarnis::TRect&) override {}
    void show(bool) override {}
    std::uintptr_t window_id() override { return 0; }
    bool call_page_function(const std::string& function, const std::string& parameter) override {
        calls_.push_back({object_id_, function, parameter});
        return true;
    }

private:
    Script_calls& calls_;
    const std::uint32_t object_id_;
};

}  // namespace tarnis_fact
