/*
 * Collects the multipart sections of one request into a libcurl MIME form, which is created with
 * the first section. libcurl copies the value of each text section. Buffer sections are read in
 * place through a Buffer_reader that libcurl calls during the transfer.
 */
#include "multipart_form.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace omra_zast::http_util {

std::size_t Multipart_form::Buffer_reader::read(char* buffer,
                                                std::size_t size,
                                                std::size_t count,
                                                void* reader) {
    auto& self = *static_cast<Buffer_reader*>(reader);
    // Copies what is left, up to libcurl's request. With length 10, position 8 and 4 bytes asked,
    // 2 are copied and position becomes 10; the next call returns 0, the end of the part.
    const std::size_t taken = std::min(size * count, self.length - self.position);
    std::memcpy(buffer, self.data + self.position, taken);
    self.position += taken;
    return taken;
}

int Multipart_form::Buffer_reader::seek(void* reader, curl_off_t offset, int origin) {
    auto& self = *static_cast<Buffer_reader*>(reader);
    const curl_off_t base = origin == SEEK_CUR   ? static_cast<curl_off_t>(self.position)
                            : origin == SEEK_END ? static_cast<curl_off_t>(self.length)
                                                 : 0;
    const curl_off_t target = base + offset;
    // A seek before the start or past the end fails, while seeking to length itself is allowed.
    if (target < 0 || target > static_cast<curl_off_t>(self.length)) {
        return CURL_SEEKFUNC_FAIL;
    }
    self.position = static_cast<std::size_t>(target);
    return CURL_SEEKFUNC_OK;
}

curl_mimepart* Multipart_form::add_part(CURL* easy, const std::string& name) {
    if (!mime_) {
        // If init fails, mime_ stays null and the section is dropped without an error.
        mime_.reset(curl_mime_init(easy));
    }
    curl_mimepart* part = mime_ ? curl_mime_addpart(mime_.get()) : nullptr;
    if (part != nullptr) {
        curl_mime_name(part, name.c_str());
    }
    return part;
}

void Multipart_form::add_text(CURL* easy, const std::string& name, const std::string& value) {
    if (curl_mimepart* part = add_part(easy, name)) {
        curl_mime_data(part, value.data(), value.size());
    }
}

void Multipart_form::add_buffer(CURL* easy,
                                const std::string& name,
                                const std::string& file_name,
                                const void* data,
                                std::size_t length,
                                const std::string& content_type) {
    curl_mimepart* part = add_part(easy, name);
    if (part == nullptr) {
        return;
    }
    // emplace_back on a deque keeps earlier readers in place, so the pointers libcurl holds to
    // them stay valid.
    Buffer_reader& reader =
        readers_.emplace_back(Buffer_reader{static_cast<const char*>(data), length});
    curl_mime_data_cb(part, static_cast<curl_off_t>(length), &Buffer_reader::read,
                      &Buffer_reader::seek, nullptr, &reader);
    curl_mime_filename(part, file_name.c_str());
    curl_mime_type(part, content_type.c_str());
}

}  // namespace omra_zast::http_util
