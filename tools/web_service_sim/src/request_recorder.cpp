/*
 * Turns each request into one compact JSON line holding the method, the path, the headers as
 * ordered pairs, the body and any multipart sections, and appends that line to the record file.
 * Writing happens under a mutex and is flushed for each line. Bytes that are not valid UTF-8 are
 * written as base64 under the key with "_base64" added.
 */
#include "request_recorder.h"

#include <json/value.h>
#include <json/writer.h>

#include <stdexcept>
#include <string_view>

#include "base64.h"
#include "multipart_sections.h"

namespace web_service_sim {

namespace {

bool is_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx
        // is 4. For example, 0xC3 >> 5 is 6, which means 2. Continuation bytes and 0xF8 and above
        // fail as leads.
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        // A sequence cut off by the end of the bytes fails.
        if (length == 0 || i + length > bytes.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            // Each following byte must have the form 10xxxxxx.
            if ((static_cast<unsigned char>(bytes[i + k]) >> 6) != 0x2) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

void put_bytes(Json::Value& object, const std::string& key, std::string_view bytes) {
    if (is_utf8(bytes)) {
        object[key] = std::string(bytes);
    } else {
        // The changed key tells a reader to decode the value.
        object[key + "_base64"] = base64(bytes);
    }
}

Json::Value sections_of(const Sim_request& request) {
    Json::Value sections(Json::arrayValue);
    for (const auto& section : parse_multipart(request.header("Content-Type"), request.body)) {
        Json::Value entry(Json::objectValue);
        entry["name"] = section.name;
        if (section.file_name) {
            entry["filename"] = *section.file_name;
        }
        entry["content_type"] = section.content_type;
        put_bytes(entry, "data", section.data);
        sections.append(entry);
    }
    return sections;
}

std::string json_line(const Sim_request& request) {
    Json::Value line(Json::objectValue);
    line["method"] = request.method;
    line["path"] = request.path;
    // An array of pairs keeps the header order and any duplicate names, which a JSON object would
    // not.
    Json::Value& headers = line["headers"] = Json::Value(Json::arrayValue);
    for (const auto& [name, value] : request.headers) {
        Json::Value pair(Json::arrayValue);
        pair.append(name);
        pair.append(value);
        headers.append(pair);
    }
    put_bytes(line, "body", request.body);
    // "sections" is left out when the body is not multipart or yields no section.
    if (Json::Value sections = sections_of(request); !sections.empty()) {
        line["sections"] = sections;
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    return Json::writeString(writer, line);
}

}  // namespace

Request_recorder::Request_recorder(const std::filesystem::path& file)
    : out_(file, std::ios::binary | std::ios::app) {
    if (!out_) {
        throw std::runtime_error("cannot open the record file " + file.string());
    }
}

void Request_recorder::record(const Sim_request& request) {
    // The JSON is built before the lock, so only the write is serialized.
    const std::string line = json_line(request);
    const std::lock_guard lock(mutex_);
    out_ << line << '\n';
    // Flushing each line makes the record readable as soon as record returns.
    out_.flush();
}

}  // namespace web_service_sim
