#pragma once

// The machine GUID that keys every QoS report: 32 lowercase hex digits derived from the
// preferred adapter's address, the first fixed disk's identity and, in one case, the processor
// brand. It is kept across runs in the user's profile cache and, within one boot, in a
// shared-memory section that every process of the helper reads, so only one of them derives
// it. It may read the disk and wait for another process: call it from a worker, never from
// the main thread.

#include <string>

namespace omra_zast::common {

// "ff" (with an ERROR line) when the GUID cannot be obtained.
std::string get_kw_report_guid();

}  // namespace omra_zast::common
