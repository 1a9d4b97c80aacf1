// The UTF-8 and UTF-16 converters on any bytes, read both ways. Every UTF-16 text survives a
// trip through UTF-8, since peers and stored files depend on reading back what was written.

#include "text/text_convert.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using omra_zast::common::from_utf8;
using omra_zast::common::to_utf8;

void check_round_trip(const std::u16string& utf16) {
    std::string utf8;
    to_utf8(utf16, utf8);
    std::u16string back;
    if (!from_utf8(utf8, back) || back != utf16)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::u16string decoded;
    if (from_utf8(bytes, decoded))
        check_round_trip(decoded);

    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    check_round_trip(units);
    return 0;
}
