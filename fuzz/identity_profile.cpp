// The machine-identity profile cache "Tessaly.db" as any file the user's folder may hold: read,
// checked against this machine's sources, and then either taken or replaced. Whatever the file
// held, afterwards it must hold a profile that serves the GUID that was handed out.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "identity/machine_profile.h"
#include "identity/sequence_id.h"
#include "support/scratch_folder.h"

namespace {

using omra_zast::common::Machine_sources;

// The sources the seed profiles were written for; the second machine's disk does not answer.
const Machine_sources machines[] = {
    {.mac = {0x00, 0x1a, 0x2b, 0x0c, 0x4d, 0x5e},
     .disk = platform::Disk_identity{.serial = "S4EW", .model = "Samsung SSD", .firmware = "2B2Q"},
     .processor_brand = "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"},
    {.mac = {0x00, 0x1a, 0x2b, 0x0c, 0x4d, 0x5e},
     .disk = std::nullopt,
     .processor_brand = "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"},
};

void check_reader(const Machine_sources& sources, const std::filesystem::path& file) {
    using namespace omra_zast::common;
    const Machine_profile profile = read_machine_profile(file);
    if (profile.guid.size() > 32 || profile.mac_hash.size() > 32 || profile.disk_hash.size() > 32 ||
        profile.processor_hash.size() > 32)
        std::abort();
    const Profile_check check =
        check_machine_profile(profile, hashes_of(sources), sources.count_read());
    if (check.valid && check.append_brand)
        std::abort();
    const Machine_guid guid = GetSequenceIDImp(sources, file);
    if (check.valid && guid != check.guid)
        std::abort();
    const Profile_check after =
        check_machine_profile(read_machine_profile(file), hashes_of(sources), sources.count_read());
    if (!after.valid || after.guid != guid)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const velk_fuzz::Scratch_folder folder;
    const std::filesystem::path file = folder.path() / "Tessaly.db";
    for (const Machine_sources& sources : machines) {
        velk_fuzz::write_file(file, data, size);
        check_reader(sources, file);
    }
    return 0;
}
