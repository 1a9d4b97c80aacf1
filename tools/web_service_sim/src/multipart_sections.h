#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web_service_sim {

struct Multipart_section {
    std::string name;
    std::optional<std::string> file_name;
    std::string content_type;  // empty when the section has none
    std::string data;
};

// The sections of a multipart/form-data body in wire order; empty when the content type is
// not multipart/form-data with a boundary. A cut-off body yields the sections before the cut.
std::vector<Multipart_section> parse_multipart(std::string_view content_type,
                                               std::string_view body);

}  // namespace web_service_sim
