/*
 * Loads the crash-report library from the executable's folder, resolves its exports and hands it
 * an init record built from the ini's service address, the executable's file version and the
 * caller's values. CrashReportLoader runs load_library, then build_record, then the init export,
 * the offline switch and the callback; a failed init drops the record so a later call can try
 * again. shutdown, also run by the destructor, uninitialises the library before the record and its
 * texts go. Progress and failures go to the debugger output through report, each line stamped with
 * month, day, time, milliseconds and thread.
 */
#include "crash_report_loader.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

#include "platform/debug_output.h"
#include "platform/file_version.h"
#include "platform/ini_file.h"
#include "platform/thread.h"
#include "text/text_convert.h"

namespace omra_zast {
namespace {

constexpr std::size_t max_report_size = 1024;
constexpr std::uint32_t unnamed_value_8191 = 8191;
constexpr std::uint32_t unnamed_value_3 = 3;
constexpr std::size_t max_service_url_size = 1024;

// One line on the debugger output, stamped with the local time and the thread.
[[gnu::format(printf, 1, 2)]] void report(const char* format, ...) {
    // A longer message is cut by vsnprintf to the buffer, 1023 characters plus the terminator.
    char message[max_report_size];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);

    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds within the current second: a count ending in 5123 ms gives 123.
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "[%d-%d %d:%d:%d:%d][T%d] ", local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(milliseconds),
                  platform::current_thread_id());
    const std::string line = std::string(stamp) + message + "\n";
    platform::output_debug_string(line);
}

std::u16string file_version_text(const std::filesystem::path& file) {
    // A file whose version cannot be read gets a default-constructed File_version instead of
    // failing the record.
    const auto version = platform::read_file_version(file).value_or(platform::File_version{});
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned{version.major},
                  unsigned{version.minor}, unsigned{version.build}, unsigned{version.revision});
    // The text holds only digits and dots, so widening each char to a char16_t is enough.
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// The crash-report service's base address; a trailing slash is dropped so the paths join.
std::string crash_service_url(const std::filesystem::path& folder) {
    std::string url = platform::get_private_profile_string(
        "crash", "service_url", "", folder / "velk_helper.ini", max_service_url_size);
    // Every trailing slash goes, so a value ending in "crash//" ends in "crash"; an absent key
    // leaves the empty default, and the record's addresses are then the bare paths.
    while (url.ends_with('/'))
        url.pop_back();
    return url;
}

std::u16string wide(const std::string& text) {
    std::u16string result;
    common::from_utf8(text, result);
    return result;
}

// The folder part of a path, cut at its last slash or backslash; nothing without one.
std::optional<std::string> folder_of(const std::string& path) {
    // Both separators count, so C:\dir\app.exe gives C:\dir; a bare file name has no folder, and
    // load_library then fails.
    const auto separator = path.find_last_of("/\\");
    if (separator == std::string::npos)
        return std::nullopt;
    return path.substr(0, separator);
}

}  // namespace

Crash_report_loader::Crash_report_loader(std::filesystem::path executable)
    : executable_(std::move(executable)) {}

Crash_report_loader::~Crash_report_loader() {
    shutdown();
}

void Crash_report_loader::CrashReportLoader(std::u16string_view product_name,
                                            std::int64_t user_id,
                                            std::uint32_t value_43,
                                            std::uint32_t value_4,
                                            std::uint32_t value_0,
                                            crash_report::Crash_callback callback) {
    if (!load_library())
        return;
    // A record exists only after a successful init, so a repeated call after success does nothing.
    if (record_)
        return;
    build_record(product_name, user_id, value_43, value_4, value_0);
    const std::int32_t result = call(exports_.init, record_.get());
    if (result != 0) {
        report("[CrashReportLoader] InitCrashRpt fail, %d.", result);
        // Dropping the record lets a later call rebuild it and retry init with the library already
        // loaded.
        record_.reset();
        return;
    }
    // The results of this call and the callback call are not checked; call skips an export that is
    // null.
    call(exports_.set_offline, 0u);
    report("[CrashReportLoader] InitCrashRpt success");
    if (callback != nullptr)
        call(exports_.set_callback, callback, 0u);
}

void Crash_report_loader::shutdown() {
    // Uninit runs before the record is freed, since init was handed a pointer to the record and,
    // through it, to the texts.
    if (library_.loaded())
        call(exports_.uninit);
    record_.reset();
    // The exports are cleared before the library object is replaced, so no entry is left pointing
    // into it.
    exports_ = {};
    library_ = platform::Dynamic_library();
}

bool Crash_report_loader::load_library() {
    const auto folder = folder_of(executable_.string());
    if (!folder) {
        report("[CrashReportLoader] Get Process Folder fail");
        return false;
    }
    // The folder check comes first, so a path without a separator fails even when the library is
    // already loaded.
    if (library_.loaded())
        return true;
    // Cleared so the logged number is what the failed load left, or 0 if it set none.
    errno = 0;
    if (!library_.load(std::filesystem::path(*folder) / "crash_report_helper.dll")) {
        report("[CrashReportLoader] Load library failed=%lu", static_cast<unsigned long>(errno));
        report("[CrashReportLoader] Load library fail");
        return false;
    }
    resolve_exports();
    return true;
}

void Crash_report_loader::resolve_exports() {
    using namespace crash_report;
    // Each entry is resolved by its exported name; call treats any entry left null as failure 1
    // without calling it.
    exports_.init = library_.function<InitCrashReportHelper>("InitCrashReportHelper");
    exports_.uninit = library_.function<UninitCrashReportHelper>("UninitCrashReportHelper");
    exports_.set_offline =
        library_.function<SetCrashReportHelperOffline>("SetCrashReportHelperOffline");
    exports_.set_callback =
        library_.function<SetCrashReportHelperCallback>("SetCrashReportHelperCallback");
    exports_.add_file = library_.function<AddCrashReportHelperFile>("AddCrashReportHelperFile");
    exports_.update_user_id =
        library_.function<UpdateCrashReportHelperUserId>("UpdateCrashReportHelperUserId");
}

void Crash_report_loader::build_record(std::u16string_view product_name,
                                       std::int64_t user_id,
                                       std::uint32_t value_43,
                                       std::uint32_t value_4,
                                       std::uint32_t value_0) {
    const std::string service = crash_service_url(executable_.parent_path());
    texts_.product_name = product_name;
    texts_.version = file_version_text(executable_);
    texts_.config_query_url = wide(service + "/query_crash_config.php");
    texts_.meta_upload_url = wide(service + "/upload_crash_meta.php");
    texts_.file_upload_url = wide(service + "/upload_crash_file.php");

    record_ = std::make_unique<crash_report::Init_record>();
    record_->record_size = sizeof(crash_report::Init_record);
    // The record holds raw pointers into texts_, which stay unchanged until the next build_record
    // or destruction.
    record_->product_name = texts_.product_name.c_str();
    record_->version = texts_.version.c_str();
    record_->value_8191 = unnamed_value_8191;
    record_->config_query_url = texts_.config_query_url.c_str();
    record_->meta_upload_url = texts_.meta_upload_url.c_str();
    record_->file_upload_url = texts_.file_upload_url.c_str();
    record_->value_43 = value_43;
    record_->value_4 = value_4;
    // The 64-bit id is split into halves; a negative id keeps its two's-complement bits, so -1
    // gives 0xFFFFFFFF in both.
    const auto user = static_cast<std::uint64_t>(user_id);
    record_->user_id_low = static_cast<std::uint32_t>(user);
    record_->user_id_high = static_cast<std::uint32_t>(user >> 32);
    record_->value_0 = value_0;
    record_->value_3 = unnamed_value_3;
}

Crash_report_loader& crash_report_loader() {
    // Built on first use, so the executable path is read on that call.
    static Crash_report_loader loader(platform::executable_path());
    return loader;
}

}  // namespace omra_zast
