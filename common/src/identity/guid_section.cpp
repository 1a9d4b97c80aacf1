/*
 * Coordinates one derivation of the machine GUID across processes, using a 24-byte block: GUID
 * bytes 0 to 15, then one 64-bit claim word. get() loops on that word. It claims the word by
 * compare-and-swap when it is free or abandoned, sleeps while a live process holds it, and reads
 * the GUID once the word says ready. The claimer computes and publishes; a waiter that times out
 * computes for itself without publishing. When shared memory is unavailable, the same protocol
 * runs on a zeroed static block, so threads of one process still share a single derivation.
 */
#include "identity/guid_section.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <thread>

#include "logging/log.h"
#include "platform/process.h"

namespace omra_zast::common {
namespace {

// Byte 16 follows the 16 GUID bytes and is 8-aligned, as atomic_ref on a 64-bit word needs.
constexpr std::size_t claim_offset = 16;
constexpr auto wait_step = std::chrono::milliseconds(10);

// The state word and the computing process's id are one 64-bit word, changed together: the
// state (at offset 16) is its low half.
static_assert(std::endian::native == std::endian::little);

struct Claim {
    std::uint32_t state;
    std::uint32_t owner;
};

Claim claim_of(std::uint64_t word) {
    return {static_cast<std::uint32_t>(word), static_cast<std::uint32_t>(word >> 32)};
}

std::uint64_t word_of(Claim claim) {
    return std::uint64_t{claim.owner} << 32 | claim.state;
}

// A claim that names no process was left by a program that did not record it.
bool owner_has_ended(std::uint32_t owner) {
    return owner == 0 || platform::process_has_ended(static_cast<int>(owner));
}

// Whether a caller that sees `claim` computes: nobody has, or whoever began is gone.
bool may_claim(Claim claim) {
    return claim.state != Guid_section::ready &&
           (claim.state != Guid_section::being_computed || owner_has_ended(claim.owner));
}

}  // namespace

Guid_section::Guid_section(std::chrono::milliseconds longest_wait) : longest_wait_(longest_wait) {
    const int error = memory_.create_or_open(u".KWGuid", false, size);
    if (error == 0) {
        block_ = static_cast<std::uint8_t*>(memory_.map(0, size));
    }
    if (block_ == nullptr) {
        VLOG(error,
             "[machine_guid]shared section .KWGuid unavailable (error %d), computing in "
             "this process",
             error);
        block_ = process_block();
        return;
    }
    memory_.remove_name_with_last_user();
}

std::uint8_t* Guid_section::process_block() {
    // Zero-initialised, so its state starts as not_computed; the alignment lets the claim word be
    // used atomically.
    alignas(std::uint64_t) static std::uint8_t block[size] = {};
    return block;
}

Machine_guid Guid_section::publish(const Machine_guid& guid) {
    // The GUID bytes are written before the ready store, so any caller that loads ready also sees
    // them; the owner half is reset to 0.
    std::memcpy(block_, guid.data(), guid.size());
    std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(block_ + claim_offset))
        .store(word_of({ready, 0}));
    return guid;
}

Machine_guid Guid_section::stored() const {
    Machine_guid guid;
    std::memcpy(guid.data(), block_, guid.size());
    return guid;
}

Machine_guid Guid_section::get(const std::function<Machine_guid()>& compute) {
    std::atomic_ref<std::uint64_t> word(*reinterpret_cast<std::uint64_t*>(block_ + claim_offset));
    const auto self = static_cast<std::uint32_t>(platform::current_process_id());
    const auto give_up = std::chrono::steady_clock::now() + longest_wait_;
    for (std::uint64_t seen = word.load(); claim_of(seen).state != ready; seen = word.load()) {
        const Claim claim = claim_of(seen);
        if (may_claim(claim)) {
            // On failure another caller changed the word first; the loop reloads it and decides
            // again.
            if (word.compare_exchange_strong(seen, word_of({being_computed, self}))) {
                if (claim.state == being_computed) {
                    VLOG(warning,
                         "[machine_guid]process %u ended while computing the machine GUID, "
                         "computing it here",
                         claim.owner);
                }
                return publish(compute());
            }
            continue;
        }
        if (std::chrono::steady_clock::now() >= give_up) {
            VLOG(warning,
                 "[machine_guid]process %u still computing the machine GUID, computing it here",
                 claim.owner);
            // This result is not published, so the slow process may still publish its own result
            // later.
            return compute();
        }
        std::this_thread::sleep_for(wait_step);
    }
    return stored();
}

}  // namespace omra_zast::common
