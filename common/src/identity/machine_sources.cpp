/*
 * Gathers the address, disk identity and processor brand, and reduces each to an MD5 hex hash for
 * the profile cache.
 */
#include "identity/machine_sources.h"

#include "bytes/hex_text.h"
#include "bytes/md5.h"
#include "platform/processor_brand.h"

namespace omra_zast::common {
namespace {

// An unread source gets an empty hash rather than the digest of empty text, so the profile counts
// it as absent.
std::string hash_if_read(bool read, std::string_view text) {
    return read ? md5_hex(text) : std::string();
}

}  // namespace

std::string Machine_sources::mac_text() const {
    return lower_hex(mac);
}

std::string Machine_sources::disk_text() const {
    return disk ? disk->serial + disk->model + disk->firmware : std::string();
}

int Machine_sources::count_read() const {
    // Example: when the disk answered and the brand was unreadable, the count is 1 + 1 + 0 = 2.
    return 1 + (disk ? 1 : 0) + (processor_brand.empty() ? 0 : 1);
}

Source_hashes hashes_of(const Machine_sources& sources) {
    return {.mac = md5_hex(sources.mac_text()),
            .disk = hash_if_read(sources.disk.has_value(), sources.disk_text()),
            .processor = hash_if_read(!sources.processor_brand.empty(), sources.processor_brand)};
}

Machine_sources read_machine_sources(const CMacFetcher& mac_fetcher,
                                     const CHddFetcher& hdd_fetcher) {
    return {.mac = mac_fetcher.fetch(),
            .disk = hdd_fetcher.fetch(),
            .processor_brand = platform::processor_brand()};
}

}  // namespace omra_zast::common
