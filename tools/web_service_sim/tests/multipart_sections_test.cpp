// The record's sections are what the HTTP client's tests check the wire against, so the
// parser must neither lose nor invent sections.

#include "multipart_sections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using web_service_sim::parse_multipart;
using namespace std::string_literals;

// The file section's data holds a NUL byte, a CR LF and "--X", which is a prefix of the boundary.
// The parser must therefore end a section only at the full "\r\n--XyZ" delimiter. The s suffix
// keeps the embedded NUL in the string.
const std::string body =
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"a\"\r\n\r\n"
    "1\r\n"
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"file\"; filename=\"x y.jpg\"\r\n"
    "Content-Type: image/jpeg\r\n\r\n"
    "\xFF\x00\r\n--X\r\n"
    "--XyZ--\r\n"s;

TEST(Multipart_sections, keeps_order_names_file_names_types_and_bytes) {
    // An unquoted and a quoted boundary parameter must yield the same sections.
    for (const char* content_type :
         {"multipart/form-data; boundary=XyZ", "multipart/form-data; boundary=\"XyZ\""}) {
        SCOPED_TRACE(content_type);
        const auto sections = parse_multipart(content_type, body);
        ASSERT_EQ(sections.size(), 2u);
        EXPECT_EQ(sections[0].name, "a");
        // A plain field with no filename parameter has no file_name, and its content type is
        // empty.
        EXPECT_FALSE(sections[0].file_name);
        EXPECT_EQ(sections[0].content_type, "");
        EXPECT_EQ(sections[0].data, "1");
        EXPECT_EQ(sections[1].name, "file");
        EXPECT_EQ(sections[1].file_name, "x y.jpg");
        EXPECT_EQ(sections[1].content_type, "image/jpeg");
        EXPECT_EQ(sections[1].data, "\xFF\x00\r\n--X"s);
    }
}

TEST(Multipart_sections, other_bodies_give_no_or_fewer_sections) {
    EXPECT_TRUE(parse_multipart("application/json", body).empty());
    // Without a boundary parameter, or with a boundary that does not match, nothing is returned.
    EXPECT_TRUE(parse_multipart("multipart/form-data", body).empty());
    EXPECT_TRUE(parse_multipart("multipart/form-data; boundary=other", body).empty());
    // The cut text ends just before the picture bytes, so the second section is never closed and
    // only the complete first one is returned.
    const std::string cut = body.substr(0, body.find("\xFF"));
    EXPECT_EQ(parse_multipart("multipart/form-data; boundary=XyZ", cut).size(), 1u);
}

}  // namespace
