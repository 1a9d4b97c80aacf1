#pragma once

// Sends the records of earlier crashes to the crash-report service on a thread of its own:
// the configuration query first, then for each record its fields and its file; a record
// both uploads took is removed, any other stays for a later start.

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace crash_report {

struct Service_endpoints {
    std::string config_query_url;
    std::string meta_upload_url;
    std::string file_upload_url;
};

struct Upload_identity {
    std::string product;
    std::string version;
};

class Crash_uploader {
public:
    Crash_uploader(Service_endpoints endpoints,
                   Upload_identity identity,
                   std::filesystem::path directory);
    // Cuts a transfer in progress short and waits for the thread.
    ~Crash_uploader();
    Crash_uploader(const Crash_uploader&) = delete;
    Crash_uploader& operator=(const Crash_uploader&) = delete;

private:
    void run();
    bool service_takes_uploads() const;
    bool upload(const std::filesystem::path& record) const;

    Service_endpoints endpoints_;
    Upload_identity identity_;
    std::filesystem::path directory_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace crash_report
