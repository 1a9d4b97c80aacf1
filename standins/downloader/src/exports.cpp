// The library's two exports: the only symbols it shows its callers (exports.map).

#include <memory>
#include <mutex>
#include <new>
#include <set>

#include "curl_downloader.h"
#include "quorl/tiny_downloader.h"

namespace {

// Only objects made here are released, so a stray pointer is refused rather than freed.
struct Live_objects {
    std::mutex mutex;
    std::set<quorl::ITinyDownloader*> objects;
};

Live_objects& live_objects() {
    static Live_objects instance;
    return instance;
}

}  // namespace

extern "C" quorl::ITinyDownloader* CreateTinyDownloader() {
    auto created = std::unique_ptr<quorl_library::Curl_downloader>(
        new (std::nothrow) quorl_library::Curl_downloader());
    if (!created || !created->valid())
        return nullptr;
    Live_objects& live = live_objects();
    std::lock_guard lock(live.mutex);
    live.objects.insert(created.get());
    return created.release();
}

extern "C" void ReleaseTinyDownloader(quorl::ITinyDownloader* downloader) {
    {
        Live_objects& live = live_objects();
        std::lock_guard lock(live.mutex);
        if (live.objects.erase(downloader) == 0)
            return;
    }
    delete static_cast<quorl_library::Curl_downloader*>(downloader);
}
