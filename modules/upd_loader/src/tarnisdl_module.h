#pragma once

// The downloader library ("quorl.dll") and its downloader object: loaded before the first
// call that needs them, released when the manager has nothing left to do.

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/dynamic_library.h"
#include "quorl/tiny_downloader.h"

namespace omra_zast::upd_loader {

class Tarnisdl_module {
public:
    // `observer` receives every downloader's callbacks; it outlives this object.
    Tarnisdl_module(std::filesystem::path library_file, quorl::ITinyDownloaderEvent* observer);
    ~Tarnisdl_module();
    Tarnisdl_module(const Tarnisdl_module&) = delete;
    Tarnisdl_module& operator=(const Tarnisdl_module&) = delete;

    // Each loads the library first when needed. Without a downloader, create answers -1,
    // start and delete succeed and stop fails.
    std::int32_t create_task(const std::string& url, const std::string& destination);
    bool start_task(std::int32_t task_id);
    bool stop_task(std::int32_t task_id);
    bool delete_task(std::int32_t task_id);

    // The downloader's periodic call, when there is a downloader.
    void run();
    // Releases the downloader and unloads the library, so the next call loads them again.
    void release();

private:
    using Task_operation = std::int32_t (quorl::ITinyDownloader::*)(std::int32_t);

    // The logged call of a task operation; `without_downloader` is the answer when there is
    // no downloader.
    bool call_task(const char* name,
                   Task_operation operation,
                   std::int32_t task_id,
                   bool without_downloader);
    void initialise();
    void create_downloader();

    platform::Dynamic_library module_;
    const std::filesystem::path library_file_;
    bool loaded_ = false;
    bool initialised_ = false;
    quorl::ITinyDownloader* downloader_ = nullptr;
    quorl::ITinyDownloaderEvent* const observer_;
};

}  // namespace omra_zast::upd_loader
