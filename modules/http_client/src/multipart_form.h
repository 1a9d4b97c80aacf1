#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <deque>
#include <string>

#include "curl_handles.h"

namespace omra_zast::http_util {

// The form sections of one request, in the order they were added. File sections read the
// caller's buffer in place, so it must stay valid until the transfer has ended.
class Multipart_form {
public:
    bool empty() const { return mime_ == nullptr; }
    curl_mime* mime() const { return mime_.get(); }

    void add_text(CURL* easy, const std::string& name, const std::string& value);
    void add_buffer(CURL* easy,
                    const std::string& name,
                    const std::string& file_name,
                    const void* data,
                    std::size_t length,
                    const std::string& content_type);

private:
    // Hands libcurl the caller's bytes without copying them; libcurl may rewind it.
    struct Buffer_reader {
        const char* data;
        std::size_t length;
        std::size_t position = 0;

        static std::size_t read(char* buffer, std::size_t size, std::size_t count, void* reader);
        static int seek(void* reader, curl_off_t offset, int origin);
    };

    curl_mimepart* add_part(CURL* easy, const std::string& name);

    // Declared before the form so that they outlive it: its parts point at them.
    std::deque<Buffer_reader> readers_;
    Mime_handle mime_;
};

}  // namespace omra_zast::http_util
