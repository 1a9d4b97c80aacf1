#pragma once

#include <string>

namespace platform {

// The processor's brand text from CPUID leaves 0x80000002 to 0x80000004, up to its first NUL;
// empty when the processor has no brand leaves.
std::string processor_brand();

}  // namespace platform
