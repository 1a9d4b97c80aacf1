#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace base {

enum class Level : int {
    debug = 0,
    trace = 1,
    info = 2,
    notice = 3,
    warning = 4,
    error = 5,
    fatal = 6
};

struct Log_options {
    bool timestamped_name = true;
    std::optional<std::u16string> name;       // nothing: "mem" for the memory log, none for text
    std::optional<std::u16string> directory;  // nothing: "<executable dir>/log/"
    std::optional<std::u16string> prefix;     // nothing: "lumora"
    bool synchronous = true;
    bool encrypt = true;
    bool memory_log = true;
    std::uint32_t size_limit = 52428800;
    std::uint32_t reserved = 0;
    std::uint32_t age_limit_hours = 336;
};

struct Log_record {
    int level = 0;
    const char* file = "";
    int line = 0;
    std::string function;
    std::string message;
};

// The process-wide logger. Every operation is safe before init: it then does nothing.
class ILogger {
public:
    virtual ~ILogger() = default;
    virtual bool init(const Log_options& options) = 0;
    virtual void stop() = 0;
    virtual bool set_level(int level) = 0;
    virtual bool get_level(int& level) = 0;
    virtual int level() = 0;
    virtual bool is_enabled(int level) = 0;
    virtual void write(const Log_record& record) = 0;
    virtual bool dump_memlog(const std::u16string& path) = 0;
    virtual void flush() = 0;
    virtual void flush_memlog() = 0;
};

ILogger& logger();

// The text log file being written, empty before init. The application hands it to
// ClearLogFile (log_retention.h) at start-up.
std::u16string current_log_file();

}  // namespace base
