/*
 * Declares the host's file system in two cooperating classes. MyProxyListener receives the
 * download manager's callbacks and keeps a pointer back to a CPlimFileSys, which holds the proxy
 * through a shared pointer. The file system holds three things: a map from download task id to a
 * UTF-16 string, the set of download listeners, and a VFS wrapper that it alone owns. The wrapper
 * serves the handle-based Open, Read, GetSize and Close calls.
 */
#pragma once

// The host's file system for the UI library: resources through the virtual file system, and
// files named by URL through the download manager into the per-user download cache.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "tarnis/common_file_sys.h"
#include "upd_loader/idownload_mgr.h"
#include "vfs_wrapper.h"

namespace Tarnis {

// Declared ahead because the proxy below stores a pointer to it.
class CPlimFileSys;

// Hands the download manager's events to the file system.
class MyProxyListener final : public omra_zast::upd_loader::IDownload_mgr_event {
public:
    // The pointer is not owned, so the file system must outlive every callback the download
    // manager makes through this proxy.
    explicit MyProxyListener(CPlimFileSys* file_sys) : file_sys_(file_sys) {}

    void on_progress(std::int32_t id,
                     std::uint32_t tag,
                     std::int64_t v1,
                     std::int64_t v2,
                     std::int64_t v3,
                     std::int64_t v4,
                     std::int64_t v5) override;
    void on_finished(std::int32_t id,
                     std::uint32_t tag,
                     std::int32_t code,
                     std::int64_t v1,
                     std::int64_t v2) override;

private:
    // Never reassigned after construction.
    CPlimFileSys* file_sys_;
};

class CPlimFileSys final : public ICommonFileSys {
public:
    // `helper_dir` is the executable's folder, under which the resources are mounted.
    explicit CPlimFileSys(std::filesystem::path helper_dir);
    ~CPlimFileSys();
    CPlimFileSys(const CPlimFileSys&) = delete;
    CPlimFileSys& operator=(const CPlimFileSys&) = delete;

    // Handles are pointer-sized integers, and the same value must be passed back to Read, GetSize
    // and Close.
    std::intptr_t Open(const char16_t* path) override;
    std::uint32_t Read(std::intptr_t handle, void* buffer, std::uint32_t count) override;
    std::uint32_t GetSize(std::intptr_t handle) override;
    void Close(std::intptr_t handle) override;
    void AddDownloadListener(IDownloadListener* listener) override;
    void RemoveDownloadListener(IDownloadListener* listener) override;
    bool DownloadFile(const char16_t* url,
                      std::int32_t* task_id,
                      std::int32_t* already_present) override;
    std::int32_t Reserved(std::uintptr_t, std::uintptr_t, std::uintptr_t) override;
    void OnDownloadProgress(std::int32_t task_id,
                            std::uint32_t tag,
                            std::int64_t,
                            std::int64_t,
                            std::int64_t,
                            std::int64_t,
                            std::int64_t) override;
    void OnDownloadFinished(std::int32_t task_id,
                            std::uint32_t tag,
                            std::int32_t result_code,
                            std::int64_t,
                            std::int64_t) override;

private:
    CVfsWrapper& vfs();
    void determine_cache_folder();
    bool find_download_mgr();
    void notify_listeners(const std::u16string& save_path,
                          std::int32_t task_id,
                          std::int32_t result_code);

    std::filesystem::path helper_dir_;
    std::shared_ptr<MyProxyListener> proxy_listener_;
    // A set, so adding the same listener twice stores it once, and a single removal drops it.
    std::set<IDownloadListener*> download_listeners_;
    std::shared_ptr<omra_zast::upd_loader::IDownload_mgr> download_mgr_;
    // Keyed by the task id of each started download.
    std::map<std::int32_t, std::u16string> tasks_;
    std::string cache_folder_;
    // Owned alone by this object, which is one reason copying is deleted.
    std::unique_ptr<CVfsWrapper> vfs_;
};

}  // namespace Tarnis
