/*
 * Turns the machine GUID into the lowercase hex report key, falling back to the literal "ff" when
 * the generator reports failure.
 */
#include "identity/kw_report_guid.h"

#include "bytes/hex_text.h"
#include "identity/seq_id_generator_husk.h"
#include "logging/log.h"

namespace omra_zast::common {

std::string get_kw_report_guid() {
    Machine_guid guid{};
    if (!CSeqIDGeneratorHusk().get_sequence_id(guid)) {
        VLOG(error, "get_kw_report_guid failed");
        return "ff";
    }
    return lower_hex(guid);
}

}  // namespace omra_zast::common
