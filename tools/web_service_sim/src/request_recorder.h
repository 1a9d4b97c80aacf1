#pragma once

#include <filesystem>
#include <fstream>
#include <mutex>

#include "sim_exchange.h"

namespace web_service_sim {

// Appends every request as one JSON line, flushed before the request is answered, so a test
// that has its answer can read the request back:
//   {"method":..,"path":..,"headers":[[name,value],..],"body":..,"sections":[..]}
// "body" (and a section's "data") become "body_base64" ("data_base64") when the bytes are
// not UTF-8; "sections" is there for multipart/form-data bodies only, each with "name",
// "content_type", "data" and, for files, "filename".
class Request_recorder {
public:
    // Throws std::runtime_error when the file cannot be opened.
    explicit Request_recorder(const std::filesystem::path& file);

    void record(const Sim_request& request);

private:
    std::mutex mutex_;
    std::ofstream out_;
};

}  // namespace web_service_sim
