/*
 * Lists, prunes and parses crash records in one directory. pending_records sorts complete records
 * by the time in their names; prune_records deletes unfinished files, then the oldest complete
 * ones in that order; read_record_fields reads a record's fields up to its backtrace.
 */
#include "crash_record_files.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace crash_report {
namespace {

std::vector<std::filesystem::path> files_with_extension(const std::filesystem::path& directory,
                                                        std::string_view extension) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // The error_code overloads make a missing or unreadable directory yield no files instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        if (entry.is_regular_file(error) && entry.path().extension() == extension)
            files.push_back(entry.path());
    }
    return files;
}

// Names start with the crash time in seconds; the length first keeps numbers in order.
bool older(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::string left = a.filename().string();
    const std::string right = b.filename().string();
    // Longer leading numbers are later, so "9-1.crash" (dash at 1) sorts before "10-1.crash" (dash
    // at 2); when the dashes match, the whole names are compared.
    const auto left_time = left.find('-');
    const auto right_time = right.find('-');
    if (left_time != right_time)
        return left_time < right_time;
    return left < right;
}

}  // namespace

std::vector<std::filesystem::path> pending_records(const std::filesystem::path& directory) {
    auto records = files_with_extension(directory, record_extension);
    std::ranges::sort(records, older);
    return records;
}

void prune_records(const std::filesystem::path& directory, std::size_t keep) {
    std::error_code ignored;
    for (const auto& partial : files_with_extension(directory, partial_extension))
        std::filesystem::remove(partial, ignored);
    const auto records = pending_records(directory);
    // Writing it as i + keep means a keep above the count cannot wrap; with 5 records and keep 2,
    // indices 0 to 2, the oldest, go.
    for (std::size_t i = 0; i + keep < records.size(); ++i)
        std::filesystem::remove(records[i], ignored);
}

std::optional<std::map<std::string, std::string>> read_record_fields(
    const std::filesystem::path& record) {
    std::ifstream in(record);
    if (!in)
        return std::nullopt;
    std::map<std::string, std::string> fields;
    for (std::string line; std::getline(in, line) && line != backtrace_heading;) {
        const auto equals = line.find('=');
        // Only the first '=' splits the line, so values may hold '='; emplace keeps the first of
        // duplicate keys.
        if (equals != std::string::npos)
            fields.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    return fields;
}

}  // namespace crash_report
