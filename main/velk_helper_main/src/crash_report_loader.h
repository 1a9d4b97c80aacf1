#pragma once

// Crash reporting is the crash-report library's job; the helper loads it from its own folder
// at start-up, configures it through the init record and hands it the crash callback. Every
// failure leaves the helper running without crash reporting. Logging is not running at that
// point, so what happens is told to the debugger output.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "crash_report/crash_report_helper.h"
#include "platform/dynamic_library.h"

namespace omra_zast {

class Crash_report_loader {
public:
    // The library, "crash_report_helper.dll", and the configuration, "velk_helper.ini"
    // ([crash] service_url), are looked for in the executable's folder.
    explicit Crash_report_loader(std::filesystem::path executable);
    ~Crash_report_loader();
    Crash_report_loader(const Crash_report_loader&) = delete;
    Crash_report_loader& operator=(const Crash_report_loader&) = delete;

    // Loads and configures the library once; `callback` may be null.
    void CrashReportLoader(std::u16string_view product_name,
                           std::int64_t user_id,
                           std::uint32_t value_43,
                           std::uint32_t value_4,
                           std::uint32_t value_0,
                           crash_report::Crash_callback callback);

    // Ends crash reporting: the library's uninit, then the record goes, then the library.
    void shutdown();

private:
    struct Exports {
        crash_report::InitCrashReportHelper init = nullptr;
        crash_report::UninitCrashReportHelper uninit = nullptr;
        crash_report::SetCrashReportHelperOffline set_offline = nullptr;
        crash_report::SetCrashReportHelperCallback set_callback = nullptr;
        crash_report::AddCrashReportHelperFile add_file = nullptr;
        crash_report::UpdateCrashReportHelperUserId update_user_id = nullptr;
    };
    // The texts the record points at, alive as long as the record.
    struct Record_texts {
        std::u16string product_name;
        std::u16string version;
        std::u16string config_query_url;
        std::u16string meta_upload_url;
        std::u16string file_upload_url;
    };

    bool load_library();
    void resolve_exports();
    void build_record(std::u16string_view product_name,
                      std::int64_t user_id,
                      std::uint32_t value_43,
                      std::uint32_t value_4,
                      std::uint32_t value_0);
    // Calls an export; a missing one is a failure (1) without a call.
    template <typename Fn, typename... Args>
    static std::int32_t call(Fn export_function, Args... args) {
        return export_function != nullptr ? export_function(args...) : 1;
    }

    std::filesystem::path executable_;
    platform::Dynamic_library library_;
    Exports exports_;
    Record_texts texts_;
    std::unique_ptr<crash_report::Init_record> record_;
};

// The process-wide loader, for the running executable.
Crash_report_loader& crash_report_loader();

}  // namespace omra_zast
