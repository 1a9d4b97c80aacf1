#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// One key line of an INI text: the section it is in ("" before the first section), its key
// and its value, both without the blanks around them.
struct Ini_entry {
    std::string_view section;
    std::string_view key;
    std::string_view value;
};

// Calls `visit` for each key line of `text`, in order, until it returns false. The lines are
// read as Windows reads profiles: a line is split at its first '=' and a line without one is
// no key; everything after the '=' is the value, a ';' included; an indented line is a line of
// its own; lines that start with ';' or '#' are comments; a "[name]" line opens a section.
void for_each_ini_entry(std::string_view text, const std::function<bool(const Ini_entry&)>& visit);

// The value of the first key of that name in a section of that name, both matched without
// regard to case, with one pair of quotation marks around it removed; nothing when there is
// no such key.
std::optional<std::string> find_ini_value(std::string_view text,
                                          std::string_view section,
                                          std::string_view key);

}  // namespace platform
