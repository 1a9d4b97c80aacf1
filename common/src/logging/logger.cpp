/*
 * Implements the process-wide logger. Under a lifecycle mutex, init works out the prefix and
 * folder, opens the memory log and a text file sink, and publishes them together as one Outputs
 * behind Current_outputs. It then marks the logger started and posts a check for expired files.
 * Writers take a shared copy of the Outputs and filter each record by two atomic thresholds, so
 * stop can swap the outputs out while lines are still being written.
 */
#include "logging/logger.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

#include "logging/log_file_names.h"
#include "logging/log_line.h"
#include "logging/log_retention.h"
#include "logging/memory_log.h"
#include "logging/peer_keys.h"
#include "logging/text_file_sink.h"
#include "platform/private_files.h"
#include "tasks/async_task_mgr.h"
#include "text/text_convert.h"

namespace base {

namespace {

// These are the values the thresholds start with and that stop restores: notice and above go to
// the file, trace and above to the memory log.
constexpr int initial_file_threshold = static_cast<int>(Level::notice);
constexpr int initial_memory_threshold = static_cast<int>(Level::trace);
// Above fatal, the highest named level, so no named level reaches the memory log when it is turned
// off.
constexpr int memory_log_off_threshold = 7;
// level() reports this value before start and after stop.
constexpr int level_before_init = static_cast<int>(Level::fatal);
constexpr char log_extension[] = ".log";

// Shared with the threads writing at the moment `stop` drops them.
struct Outputs {
    std::unique_ptr<Memory_log> memory_log;
    std::unique_ptr<TextFileSink> sink;
};

// The outputs as the writing threads see them. A mutex rather than
// std::atomic<std::shared_ptr>: libstdc++ 12 guards that one with a lock bit inside the pointer
// word, whose exchange ThreadSanitizer reports as a race with every load.
class Current_outputs {
public:
    // Returns a shared copy, so the caller keeps the Outputs alive even if stop swaps them out
    // meanwhile.
    std::shared_ptr<const Outputs> load() const {
        const std::lock_guard lock(mutex_);
        return outputs_;
    }
    void store(std::shared_ptr<const Outputs> outputs) { exchange(std::move(outputs)); }
    // Hands back the previous outputs, so stop can close their sink after unpublishing them.
    std::shared_ptr<const Outputs> exchange(std::shared_ptr<const Outputs> outputs) {
        const std::lock_guard lock(mutex_);
        outputs_.swap(outputs);
        return outputs;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Outputs> outputs_;
};

struct InnerData {
    // Read on every statement without a lock.
    std::atomic<int> file_threshold{initial_file_threshold};
    std::atomic<int> memory_threshold{initial_memory_threshold};
    std::atomic<bool> started{false};
    Current_outputs outputs;
    // Written only in start and stop and read in current_file, all of them under the lifecycle
    // mutex.
    std::u16string current_file;
};

std::string utf8(const std::u16string& text) {
    std::string converted;
    omra_zast::common::to_utf8(text, converted);
    return converted;
}

std::optional<std::string> utf8(const std::optional<std::u16string>& text) {
    if (!text)
        return std::nullopt;
    return utf8(*text);
}

// An existing folder counts as made.
bool make_directory(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return std::filesystem::is_directory(path, error);
}

struct Log_places {
    std::string prefix;
    std::string directory;  // ends in a slash
    std::optional<std::string> name;
};

Log_places places_of(const Log_options& options) {
    // An unset prefix or folder takes the default. A given folder has its backslashes turned into
    // slashes and a slash appended, the same form the default has.
    Log_places places{options.prefix ? utf8(*options.prefix) : default_log_prefix,
                      options.directory ? normalized_directory(utf8(*options.directory))
                                        : default_log_directory(),
                      utf8(options.name)};
    // An illegal prefix stops the process here rather than making init return false.
    require_legal_prefix(places.prefix);
    return places;
}

// Nothing when its folder cannot be made. The folder is the memory log's alone, wherever the
// log folder is, so it is private to the user.
std::unique_ptr<Memory_log> open_memory_log(const Log_places& places,
                                            bool encrypt,
                                            const Public_key_bytes& peer_key) {
    const std::string directory = memory_log_directory(places.directory);
    const std::filesystem::path folder(directory);
    // A failure here makes init fail whenever the memory log is wanted.
    if (!platform::make_private_directories(folder.parent_path(), folder.filename()))
        return nullptr;
    return std::make_unique<Memory_log>(
        directory + "/" + memory_log_file_name(places.prefix, places.name), encrypt, peer_key);
}

void post_expired_files_check(const Log_places& places, const Log_options& options) {
    // The lambda copies the folder, name start and limits because it runs later on the task
    // thread. With prefix "lumora" and no name, the name start is "lumora.", which matches every
    // ".log" file whose name contains it.
    omra_zast::common::async_task_mgr().post_task(
        [directory = places.directory, name_start = places.prefix + "." + places.name.value_or(""),
         age = options.age_limit_hours, size = options.size_limit] {
            DeleteExpiredFiles(directory, name_start, log_extension, age, size);
        });
}

class Logger final : public ILogger {
public:
    bool init(const Log_options& options) override;
    void stop() override;
    bool set_level(int level) override;
    bool get_level(int& level) override;
    int level() override;
    bool is_enabled(int level) override;
    void write(const Log_record& record) override;
    bool dump_memlog(const std::u16string& path) override;
    void flush() override;
    void flush_memlog() override;

    std::u16string current_file();

private:
    bool start(const Log_options& options);

    std::mutex lifecycle_mutex_;  // serialises init and stop
    InnerData data_;
};

bool Logger::init(const Log_options& options) {
    const std::lock_guard lock(lifecycle_mutex_);
    // A second init while started returns true and ignores its options.
    if (data_.started)
        return true;
    try {
        // Any std::exception thrown from start becomes false, and nothing is published in that
        // case.
        return start(options);
    } catch (const std::exception&) {
        return false;
    }
}

bool Logger::start(const Log_options& options) {
    const Log_places places = places_of(options);
    // value() throws std::bad_optional_access if no key is available, and init turns that into
    // false.
    const Public_key_bytes peer_key = peer_public_key(log_key_index).value();
    auto outputs = std::make_shared<Outputs>();
    // A memory log that cannot be opened fails the whole init before any text log file is created.
    if (options.memory_log) {
        outputs->memory_log = open_memory_log(places, options.encrypt, peer_key);
        if (!outputs->memory_log)
            return false;
    } else if (!make_directory(places.directory)) {
        return false;
    }
    // Set before the outputs are published, so the first lines already meet the right threshold.
    data_.memory_threshold =
        options.memory_log ? initial_memory_threshold : memory_log_off_threshold;
    outputs->sink = std::make_unique<TextFileSink>(
        places.directory + text_log_file_name(places.prefix, places.name, options.timestamped_name,
                                              log_clock_now()),
        options.encrypt, peer_key);
    // This UTF-16 path is what current_log_file returns and what DeleteExpiredFiles spares.
    omra_zast::common::from_utf8(outputs->sink->path(), data_.current_file);
    // The outputs are published and started is set before the expired-files check is posted, so
    // that task already sees the new current file.
    data_.outputs.store(std::move(outputs));
    data_.started = true;
    post_expired_files_check(places, options);
    return true;
}

void Logger::stop() {
    const std::lock_guard lock(lifecycle_mutex_);
    if (!data_.started)
        return;
    // Cleared first so that is_enabled turns false before the outputs go; a writer that holds a
    // copy still finishes on it.
    data_.started = false;
    const auto outputs = data_.outputs.exchange(nullptr);
    // exchange cannot return null here: started was true, and start sets it only after storing the
    // outputs.
    outputs->sink->close();
    // The levels return to their initial values, so a later init starts from them rather than from
    // the last set_level.
    data_.file_threshold = initial_file_threshold;
    data_.memory_threshold = initial_memory_threshold;
    data_.current_file.clear();
}

bool Logger::set_level(int level) {
    if (!data_.started)
        return false;
    data_.file_threshold = level;
    return true;
}

bool Logger::get_level(int& level) {
    if (!data_.started)
        return false;
    level = data_.file_threshold;
    return true;
}

int Logger::level() {
    return data_.started ? data_.file_threshold.load() : level_before_init;
}

bool Logger::is_enabled(int level) {
    return data_.started && (level >= data_.file_threshold || level >= data_.memory_threshold);
}

void Logger::write(const Log_record& record) {
    const auto outputs = data_.outputs.load();
    if (!outputs)
        return;
    // The memory threshold applies only when a memory log exists. Example with the file at notice
    // (3) and memory at trace (1): info (2) goes to memory only, warning (4) to both, and debug
    // (0) to neither.
    const bool to_memory = outputs->memory_log && record.level >= data_.memory_threshold;
    const bool to_file = record.level >= data_.file_threshold;
    if (!to_memory && !to_file)
        return;
    // Statements hand their lines over from a destructor: a line that cannot be made (no
    // memory left) is dropped rather than thrown.
    try {
        // Formatted once and shared by both outputs, so both carry the same time stamp.
        const std::string line = format_log_line(record);
        if (to_memory)
            outputs->memory_log->write(line);
        if (to_file)
            outputs->sink->write(line);
    } catch (const std::exception&) {
    }
}

bool Logger::dump_memlog(const std::u16string& path) {
    const auto outputs = data_.outputs.load();
    // False before init, without a memory log, or when the dump fails.
    return outputs && outputs->memory_log && outputs->memory_log->DumpToFile(utf8(path));
}

void Logger::flush() {
    // Published outputs always have a sink, because start sets it before store, so only the
    // pointer to the outputs needs a check.
    if (const auto outputs = data_.outputs.load())
        outputs->sink->flush();
}

void Logger::flush_memlog() {
    const auto outputs = data_.outputs.load();
    if (outputs && outputs->memory_log)
        outputs->memory_log->flush();
}

std::u16string Logger::current_file() {
    // The lock keeps this from reading the string while start or stop is writing it.
    const std::lock_guard lock(lifecycle_mutex_);
    return data_.current_file;
}

// Never destroyed: workers may still log while the process's statics go.
Logger& process_logger() {
    static Logger* const instance = new Logger();
    return *instance;
}

}  // namespace

ILogger& logger() {
    return process_logger();
}

std::u16string current_log_file() {
    return process_logger().current_file();
}

}  // namespace base
