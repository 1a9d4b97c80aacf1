// A message read from a page's body, with a field of each type: any text is read without
// throwing, and what it writes back reads back to the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "comm_center/msg_base.h"

namespace {

using namespace omra_zast::common;

class Fuzz_msg : public msg_base {
public:
    std::string ticket;
    std::uint64_t start_time = 0;
    std::int32_t account_type = 0;

    std::span<const msg_field> fields() const override {
        static constexpr msg_field list[] = {
            field<&Fuzz_msg::ticket>("ticket"),
            field<&Fuzz_msg::start_time>("start_time"),
            field<&Fuzz_msg::account_type>("account_type"),
        };
        return list;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz_msg first;
    first.from_string(std::string_view(reinterpret_cast<const char*>(data), size));
    std::string written;
    first.to_string(written);

    // The writer may replace bytes that are no UTF-8, so the second writing is compared.
    Fuzz_msg second;
    second.from_string(written);
    std::string rewritten;
    second.to_string(rewritten);
    Fuzz_msg third;
    third.from_string(rewritten);
    if (third.start_time != first.start_time || third.account_type != first.account_type ||
        third.ticket != second.ticket)
        std::abort();
    std::string again;
    if (third.to_string(again) != rewritten)
        std::abort();
    return 0;
}
