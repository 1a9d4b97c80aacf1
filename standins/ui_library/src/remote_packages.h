#pragma once

// Packages named by an http(s) URL: the host's file system downloads them into its cache, and
// the library reads them from there once the download listener hears the file is in.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "tarnis/common_file_sys.h"

namespace tarnis_fact {

class Remote_packages final : public Tarnis::IDownloadListener {
public:
    // Called with the package's name (the URL's last path segment) and the file it is in.
    using Arrived = std::function<void(const std::string& name, const std::string& file)>;

    explicit Remote_packages(Arrived on_arrived) : on_arrived_(std::move(on_arrived)) {}
    ~Remote_packages();
    Remote_packages(const Remote_packages&) = delete;
    Remote_packages& operator=(const Remote_packages&) = delete;

    static bool is_remote(const std::string& path);
    // Starts the download, or takes the cached file at once; false, with the reason in
    // `error`, when the host refuses it.
    bool request(Tarnis::ICommonFileSys& file_sys, const std::string& url, std::string& error);

    std::int32_t GetState() override { return 0; }
    void OnDownloadFinished(const char16_t* save_path,
                            std::int32_t task_id,
                            std::int32_t result_code) override;

private:
    void listen_to(Tarnis::ICommonFileSys& file_sys);
    void arrived(const std::string& name, const char16_t* save_path, std::int32_t result_code);

    const Arrived on_arrived_;
    Tarnis::ICommonFileSys* file_sys_ = nullptr;
    // Task id -> package name.
    std::map<std::int32_t, std::string> pending_;
    // The package being asked for: a file already in the cache is announced during the ask.
    std::optional<std::string> asking_;
    bool answered_during_ask_ = false;
};

}  // namespace tarnis_fact
