#pragma once

// The crash-report library as the helper sees it: the init record it is configured with and
// its C exports. The helper is a 64-bit process, so the record's text pointers are
// pointer-sized and the fields after each of them sit where the natural alignment puts them;
// the other fields keep their order and their 32-bit width.

#include <cstddef>
#include <cstdint>

namespace crash_report {

// Called once when the process crashes, with the value given at registration.
using Crash_callback = std::uint32_t (*)(std::uint32_t value);

// Zero-filled by its owner; the texts are UTF-16, zero-terminated, owned by the caller and
// alive until UninitCrashReportHelper.
struct Init_record {
    std::uint32_t record_size;
    const char16_t* product_name;
    const char16_t* version;
    std::uint32_t reserved_a[9];
    // Unnamed values: the library gives them their meaning.
    std::uint32_t value_8191;
    std::uint32_t reserved_b[11];
    const char16_t* config_query_url;
    const char16_t* meta_upload_url;
    const char16_t* file_upload_url;
    std::uint32_t reserved_c;
    std::uint32_t value_43;
    std::uint32_t value_4;
    std::uint32_t user_id_low;
    std::uint32_t user_id_high;
    std::uint32_t value_0;
    std::uint32_t reserved_d[3];
    std::uint32_t value_3;
    std::uint32_t reserved_e;
};

static_assert(offsetof(Init_record, product_name) == 8);
static_assert(offsetof(Init_record, value_8191) == 60);
static_assert(offsetof(Init_record, config_query_url) == 112);
static_assert(offsetof(Init_record, reserved_c) == 136);
static_assert(offsetof(Init_record, user_id_low) == 148);
static_assert(offsetof(Init_record, value_3) == 172);
static_assert(sizeof(Init_record) == 184);

// Signatures of the exports, looked up by name. Results other than InitCrashReportHelper's
// carry no meaning for the caller.
using InitCrashReportHelper = std::int32_t (*)(Init_record* record);  // 0: success
using UninitCrashReportHelper = std::int32_t (*)();
using SetCrashReportHelperOffline = std::int32_t (*)(std::uint32_t offline);
using SetCrashReportHelperCallback = std::int32_t (*)(Crash_callback callback, std::uint32_t value);
using AddCrashReportHelperFile = std::int32_t (*)(std::uint32_t,
                                                  std::uint32_t,
                                                  std::uint32_t,
                                                  std::uint32_t);
using UpdateCrashReportHelperUserId = std::int32_t (*)(std::uint32_t low, std::uint32_t high);

}  // namespace crash_report
