#include "identity/sequence_id.h"

#include <fstream>

#include "bytes/md5.h"
#include "identity/machine_profile.h"
#include "logging/log.h"
#include "platform/private_files.h"

namespace omra_zast::common {
namespace {

struct Cache_state {
    bool writable = false;  // the file can be rewritten once the GUID is derived
    bool append_brand = false;
    std::optional<Machine_guid> stored;
};

// An existing profile is opened read-write, as it will be rewritten when it does not serve;
// a missing one is created empty. It holds hashes of this machine's identity, so only its
// user may read it.
Cache_state open_cache(const std::filesystem::path& file,
                       const Source_hashes& hashes,
                       int sources_read) {
    Cache_state state;
    std::error_code error;
    const bool existed = std::filesystem::exists(file, error);
    if (error) {
        return state;
    }
    state.writable = platform::open_private_file(file).valid();
    if (existed && state.writable) {
        const Profile_check check =
            check_machine_profile(read_machine_profile(file), hashes, sources_read);
        state.append_brand = check.append_brand;
        if (check.valid) {
            state.stored = check.guid;
        }
    }
    return state;
}

Machine_guid derive(const Machine_sources& sources, bool append_brand) {
    std::string text = sources.mac_text() + sources.disk_text();
    if (append_brand) {
        text += sources.processor_brand;
    }
    return md5_digest(text);
}

void rewrite(const std::filesystem::path& file,
             const Machine_guid& guid,
             const Source_hashes& hashes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << machine_profile_text(guid, hashes);
}

}  // namespace

Machine_guid GetSequenceIDImp(const Machine_sources& sources,
                              const std::optional<std::filesystem::path>& profile_file) {
    const Source_hashes hashes = hashes_of(sources);
    Cache_state cache;
    if (profile_file) {
        cache = open_cache(*profile_file, hashes, sources.count_read());
    }
    if (cache.stored) {
        VLOG(trace,
             "[machine_guid][CSeqIDGeneratorHusk::GetSequenceIDImp]GetCacheGuid success, "
             "return");
        return *cache.stored;
    }
    const Machine_guid guid = derive(sources, cache.append_brand);
    VLOG(trace,
         "[machine_guid][CSeqIDGeneratorHusk::GetSequenceIDImp]Get MAC success, Get GUID "
         "from MAC & PhysicsDrive");
    if (cache.writable) {
        rewrite(*profile_file, guid, hashes);
    }
    return guid;
}

}  // namespace omra_zast::common
