#pragma once

// The host's file system, through which the UI library reads its packages, layouts and
// pages, and asks for files named by URL.

#include <cstdint>

namespace Tarnis {

inline constexpr std::intptr_t invalid_file_handle = -1;
// The task id of a download that found its file already in the cache.
inline constexpr std::int32_t download_already_present = -8;

class IDownloadListener {
public:
    virtual std::int32_t GetState() = 0;
    virtual void OnDownloadFinished(const char16_t* save_path,
                                    std::int32_t task_id,
                                    std::int32_t result_code) = 0;

protected:
    ~IDownloadListener() = default;
};

class ICommonFileSys {
public:
    virtual std::intptr_t Open(const char16_t* path) = 0;
    virtual std::uint32_t Read(std::intptr_t handle, void* buffer, std::uint32_t count) = 0;
    virtual std::uint32_t GetSize(std::intptr_t handle) = 0;
    virtual void Close(std::intptr_t handle) = 0;
    virtual void AddDownloadListener(IDownloadListener* listener) = 0;
    virtual void RemoveDownloadListener(IDownloadListener* listener) = 0;
    virtual bool DownloadFile(const char16_t* url,
                              std::int32_t* task_id,
                              std::int32_t* already_present) = 0;
    virtual std::int32_t Reserved(std::uintptr_t, std::uintptr_t, std::uintptr_t) = 0;
    virtual void OnDownloadProgress(std::int32_t task_id,
                                    std::uint32_t tag,
                                    std::int64_t,
                                    std::int64_t,
                                    std::int64_t,
                                    std::int64_t,
                                    std::int64_t) = 0;
    virtual void OnDownloadFinished(std::int32_t task_id,
                                    std::uint32_t tag,
                                    std::int32_t result_code,
                                    std::int64_t,
                                    std::int64_t) = 0;

protected:
    ~ICommonFileSys() = default;
};

}  // namespace Tarnis
