#pragma once

#include <filesystem>
#include <memory>

#include "app/component.h"
#include "upd_loader/idownload_mgr.h"

namespace omra_zast::upd_loader {

// Queues downloads in three queues that each run one download at a time through the
// downloader library. Everything runs on the main thread: the queues move on in the slow
// tick, every two seconds.
class Download_mgr final : public common::Component_impl<IDownload_mgr, Download_mgr> {
public:
    // The library is "quorl.dll" in the parent folder of the executable's folder.
    Download_mgr();
    explicit Download_mgr(std::filesystem::path library_file);
    ~Download_mgr() override;

    void tick_slow(double ms_since_start) override;
    std::optional<double> next_tick_due(double ms_since_start) override;
    bool init() override;

    void add_listener(std::shared_ptr<IDownload_mgr_event> listener) override;
    std::int32_t download(const std::string& url,
                          const std::string& destination,
                          std::uint32_t tag,
                          int queue) override;
    bool cancel(std::int32_t id) override;
    bool pause(std::int32_t id) override;
    bool resume(std::int32_t id) override;
    bool reserved_1(std::int32_t) override { return false; }
    bool reserved_2(std::int32_t) override { return false; }

private:
    class Pimpl;
    std::shared_ptr<Pimpl> pimpl_;
};

}  // namespace omra_zast::upd_loader
