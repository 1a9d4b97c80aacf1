/*
 * Reads the processor brand text from CPUID extended leaves 0x80000002 to 0x80000004. Each leaf
 * gives 16 bytes in register order, 48 bytes in all, and a processor without these leaves gives an
 * empty string.
 */
#include "platform/processor_brand.h"

#include <cpuid.h>

#include <array>
#include <cstring>

namespace platform {

std::string processor_brand() {
    constexpr unsigned first_leaf = 0x80000002;
    constexpr unsigned last_leaf = 0x80000004;
    // GCC's header returns unsigned, clang's int.
    if (static_cast<unsigned>(::__get_cpuid_max(0x80000000, nullptr)) < last_leaf) {
        return {};
    }
    std::array<char, 48> text{};
    for (unsigned leaf = first_leaf; leaf <= last_leaf; ++leaf) {
        std::array<unsigned, 4> registers{};
        __cpuid(leaf, registers[0], registers[1], registers[2], registers[3]);
        std::memcpy(text.data() + (leaf - first_leaf) * sizeof registers, registers.data(),
                    sizeof registers);
    }
    // The text ends at the first NUL, and a brand that fills all 48 bytes is kept whole.
    return {text.data(), ::strnlen(text.data(), text.size())};
}

}  // namespace platform
