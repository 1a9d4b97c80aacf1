// The library's exports: the only symbols it shows its callers (exports.map). Uploads of
// earlier crashes begin when the caller declares the library online.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "crash_directory.h"
#include "crash_handler.h"
#include "crash_record_files.h"
#include "crash_report/crash_report_helper.h"
#include "crash_uploader.h"
#include "text/text_convert.h"

namespace {

using namespace crash_report;

// Values returned by InitCrashReportHelper. A call made after a successful init also returns
// init_success and does not read its record.
enum Init_result : std::int32_t {
    init_success = 0,
    init_bad_record = 1,
    init_no_crash_directory = 2,
    init_no_handlers = 3,
};

// Records beyond this many, oldest first, are dropped at start.
constexpr std::size_t kept_records = 16;

// Everything one successful init owns. The uploader exists only while the caller has declared the
// library online.
struct Library_state {
    Record_context record_context;
    Service_endpoints endpoints;
    Upload_identity identity;
    std::unique_ptr<Crash_uploader> uploader;
};

// Init, uninit and the offline switch each take this lock before they read or replace state.
std::mutex state_mutex;
std::unique_ptr<Library_state> state;

// A null pointer gives an empty string; an empty URL later makes has_service false.
std::string utf8(const char16_t* text) {
    std::string result;
    if (text != nullptr)
        omra_zast::common::to_utf8(text, result);
    return result;
}

std::unique_ptr<Library_state> state_from(const Init_record& record,
                                          const std::filesystem::path& directory) {
    auto initialised = std::make_unique<Library_state>();
    initialised->identity = {utf8(record.product_name), utf8(record.version)};
    initialised->endpoints = {utf8(record.config_query_url), utf8(record.meta_upload_url),
                              utf8(record.file_upload_url)};
    // The user id arrives as two 32-bit halves: high 1 and low 2 give 4294967298.
    const std::uint64_t user =
        (std::uint64_t{record.user_id_high} << 32) | std::uint64_t{record.user_id_low};
    // The fixed fields are built once, here, so the crash writer only copies ready text such as
    // "product=a\nversion=1\nuser=5\n".
    initialised->record_context = {directory.string(),
                                   "product=" + initialised->identity.product +
                                       "\nversion=" + initialised->identity.version +
                                       "\nuser=" + std::to_string(user) + "\n"};
    return initialised;
}

bool has_service(const Service_endpoints& endpoints) {
    return !endpoints.config_query_url.empty() && !endpoints.meta_upload_url.empty() &&
           !endpoints.file_upload_url.empty();
}

}  // namespace

extern "C" std::int32_t InitCrashReportHelper(Init_record* record) {
    // A record larger than Init_record is accepted, but a smaller one is refused before any state
    // is touched.
    if (record == nullptr || record->record_size < sizeof(Init_record))
        return init_bad_record;
    std::lock_guard lock(state_mutex);
    if (state)
        return init_success;
    const auto directory = make_crash_directory();
    if (!directory)
        return init_no_crash_directory;
    prune_records(*directory, kept_records);
    auto initialised = state_from(*record, *directory);
    // On failure, uninstall_crash_handlers is called and the prepared state is discarded with
    // initialised, so state stays empty and a later call can try again.
    if (!install_crash_handlers(initialised->record_context)) {
        uninstall_crash_handlers();
        return init_no_handlers;
    }
    state = std::move(initialised);
    return init_success;
}

extern "C" std::int32_t UninitCrashReportHelper() {
    std::unique_ptr<Library_state> ending;
    {
        std::lock_guard lock(state_mutex);
        if (!state)
            return 0;
        uninstall_crash_handlers();
        // Once state is moved out under the lock, later calls see no state even while the uploader
        // is still being stopped.
        ending = std::move(state);
    }
    // Waiting for the uploads' thread happens outside the lock.
    ending.reset();
    return 0;
}

extern "C" std::int32_t SetCrashReportHelperOffline(std::uint32_t offline) {
    std::unique_ptr<Crash_uploader> stopping;
    {
        std::lock_guard lock(state_mutex);
        if (!state)
            return 1;
        // Going offline moves the uploader out, so its destructor, which waits for the thread,
        // runs after the lock is released. Going online starts an uploader only when none exists
        // and all three URLs are set.
        if (offline != 0)
            stopping = std::move(state->uploader);
        else if (!state->uploader && has_service(state->endpoints))
            state->uploader = std::make_unique<Crash_uploader>(state->endpoints, state->identity,
                                                               state->record_context.directory);
    }
    stopping.reset();
    return 0;
}

extern "C" std::int32_t SetCrashReportHelperCallback(Crash_callback callback, std::uint32_t value) {
    // Reads no library state and takes no lock, so it works the same before and after init.
    set_crash_callback(callback, value);
    return 0;
}

// Each assertion ties an export to the function-pointer type of the same name in the public
// header, so a signature mismatch fails to compile.
static_assert(
    std::is_same_v<decltype(&::InitCrashReportHelper), crash_report::InitCrashReportHelper>);
static_assert(
    std::is_same_v<decltype(&::UninitCrashReportHelper), crash_report::UninitCrashReportHelper>);
static_assert(std::is_same_v<decltype(&::SetCrashReportHelperOffline),
                             crash_report::SetCrashReportHelperOffline>);
static_assert(std::is_same_v<decltype(&::SetCrashReportHelperCallback),
                             crash_report::SetCrashReportHelperCallback>);
