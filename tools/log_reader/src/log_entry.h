#pragma once

// One entry of a log read back: a line "[time][thread][LEVEL][file(line)]function\tmessage",
// or a text of the file itself (its opening text, its shut-down line).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace log_reader {

struct Line_header {
    std::string time;  // 2024-05-06 07:08:09.123, which sorts as text
    long long thread = 0;
    int level = 0;
    std::string file;
    int line = 0;
};

struct Log_entry {
    std::string text;  // without the newline that begins every written line
    std::optional<Line_header> header;
};

// Nothing when `text` does not begin with a well-formed line header.
std::optional<Line_header> parse_line_header(std::string_view text);

// The entry of one written text, without its leading newline or byte-order mark.
Log_entry make_entry(std::string_view written_text);

// Cuts a stream of written lines where a line header or the shut-down line begins. Text in
// front of the first of them becomes an entry of its own.
std::vector<Log_entry> split_entries(std::string_view text);

// A level given as its number or its name (any case).
std::optional<int> parse_level(std::string_view text);

}  // namespace log_reader
