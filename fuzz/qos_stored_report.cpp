// The reading back of a telemetry report that an earlier run stored because it could not be
// delivered: a file in the user's state folder, which anything running as the user can change.
// The entry is decoded, then its report text and the key it is stored under, as the resend
// does.

#include <cstddef>
#include <cstdint>
#include <string>

#include "qos/qos_failed_handler.h"
#include "qos/qos_failed_store.h"
#include "qos/qos_record_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace omra_zast::adapt_for_imports::qos;
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* key : {"tcp_00", "udp_10"}) {
        if (const auto report = decode_stored_report(key, text))
            stored_record(*report);
    }
    parse_qos_report_text(text);
    return 0;
}
