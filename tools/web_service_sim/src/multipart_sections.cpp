/*
 * Splits a multipart/form-data body. It takes the boundary from the content type, walks from
 * delimiter to delimiter, cuts each part into a header block and its data, and reads the name,
 * file name and content type from the headers. The first closing or malformed delimiter ends the
 * walk, and the sections found so far are kept.
 */
#include "multipart_sections.h"

#include <strings.h>

namespace web_service_sim {

namespace {

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           ::strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// The value of `name=value` or `name="value"` among the `;`-separated parameters of a header.
std::optional<std::string> parameter(std::string_view header, std::string_view name) {
    std::size_t at = 0;
    // Every ';' starts a candidate parameter, so the header's own value before the first ';' is
    // never matched. The name is compared without case and must be followed directly by '='; this
    // is why "name" does not match "filename=".
    while ((at = header.find(';', at)) != std::string_view::npos) {
        std::string_view rest = header.substr(at + 1);
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
        ++at;
        if (!starts_with_no_case(rest, name) || rest.substr(name.size(), 1) != "=") {
            continue;
        }
        rest.remove_prefix(name.size() + 1);
        if (rest.starts_with('"')) {
            rest.remove_prefix(1);
            // A quoted value runs to the next '"', or to the end when it is unclosed, so it may
            // contain ';'.
            return std::string(rest.substr(0, rest.find('"')));
        }
        // An unquoted value runs to the next ';', and any trailing spaces stay in it.
        return std::string(rest.substr(0, rest.find(';')));
    }
    return std::nullopt;
}

Multipart_section section_of(std::string_view headers, std::string_view data) {
    Multipart_section section;
    section.data = data;
    std::size_t start = 0;
    while (start < headers.size()) {
        // A last line without CRLF runs to the end; start then moves past the size and the loop
        // ends.
        const std::size_t end = std::min(headers.find("\r\n", start), headers.size());
        const std::string_view line = headers.substr(start, end - start);
        if (starts_with_no_case(line, "Content-Disposition:")) {
            // A missing name becomes "" and a missing filename stays empty. A later
            // Content-Disposition line overwrites both.
            section.name = parameter(line, "name").value_or("");
            section.file_name = parameter(line, "filename");
        } else if (starts_with_no_case(line, "Content-Type:")) {
            // 13 is the length of "Content-Type:".
            std::string_view type = line.substr(13);
            type.remove_prefix(std::min(type.find_first_not_of(' '), type.size()));
            section.content_type = type;
        }
        start = end + 2;
    }
    return section;
}

}  // namespace

std::vector<Multipart_section> parse_multipart(std::string_view content_type,
                                               std::string_view body) {
    std::vector<Multipart_section> sections;
    const auto boundary = parameter(content_type, "boundary");
    if (!starts_with_no_case(content_type, "multipart/form-data") || !boundary ||
        boundary->empty()) {
        return sections;
    }
    const std::string delimiter = "--" + *boundary;
    // Only the first delimiter may stand anywhere. Later ones count only after a CRLF, so boundary
    // text inside data ends a part only at a line start.
    const std::string next_delimiter = "\r\n" + delimiter;
    std::size_t at = body.find(delimiter);
    while (at != std::string_view::npos) {
        at += delimiter.size();
        // Only a CRLF after the delimiter opens another part.
        if (body.substr(at, 2) != "\r\n") {
            break;  // "--" closes the body; anything else is malformed
        }
        const std::size_t headers_end = body.find("\r\n\r\n", at + 2);
        if (headers_end == std::string_view::npos) {
            break;
        }
        const std::size_t data_start = headers_end + 4;
        const std::size_t data_end = body.find(next_delimiter, data_start);
        if (data_end == std::string_view::npos) {
            break;
        }
        // The data stops before the CRLF that precedes the next delimiter.
        sections.push_back(section_of(body.substr(at + 2, headers_end - at - 2),
                                      body.substr(data_start, data_end - data_start)));
        // Skipping the CRLF puts at on the next "--boundary", so the += at the loop's top lands
        // right after it.
        at = data_end + 2;
    }
    return sections;
}

}  // namespace web_service_sim
