/*
 * Obtains the machine GUID through the shared section. The derivation lambda, which reads this
 * machine's sources and profile cache, runs only in the caller that claims the section.
 */
#include "identity/seq_id_generator_husk.h"

#include "identity/hdd_fetcher.h"
#include "identity/mac_fetcher.h"
#include "identity/machine_profile.h"
#include "identity/sequence_id.h"

namespace omra_zast::common {

bool CSeqIDGeneratorHusk::get_sequence_id(Machine_guid& guid) {
    guid = section_.get([] {
        return GetSequenceIDImp(read_machine_sources(CMacFetcher(), CHddFetcher()),
                                machine_profile_path());
    });
    return true;
}

}  // namespace omra_zast::common
