#include "logging/logger.h"

namespace base {

namespace {

// Logging is not started in this build: every line is dropped, as lines before init are.
class Logger final : public ILogger {
public:
    bool init(const Log_options&) override { return false; }
    void stop() override {}
    bool set_level(int) override { return false; }
    bool get_level(int&) override { return false; }
    int level() override { return 6; }
    bool is_enabled(int) override { return false; }
    void write(const Log_record&) override {}
    bool dump_memlog(const std::u16string&) override { return false; }
    void flush() override {}
    void flush_memlog() override {}
};

}  // namespace

ILogger& logger() {
    static Logger instance;
    return instance;
}

}  // namespace base
