// The library's two exports: the only symbols it shows its callers (exports.map).

#include <memory>
#include <mutex>
#include <set>

#include "physfs_vfs.h"
#include "tarnis/ivfs.h"

namespace {

// Only objects made here are released, so a stray pointer is refused rather than freed.
struct Live_objects {
    std::mutex mutex;
    std::set<Tarnis::IVFS*> objects;
};

Live_objects& live_objects() {
    static Live_objects instance;
    return instance;
}

}  // namespace

extern "C" Tarnis::IVFS* CreateVFS() {
    auto created = std::make_unique<vfs::Physfs_vfs>();
    Live_objects& live = live_objects();
    std::lock_guard lock(live.mutex);
    live.objects.insert(created.get());
    return created.release();
}

extern "C" int ReleaseVFS(Tarnis::IVFS* vfs) {
    {
        Live_objects& live = live_objects();
        std::lock_guard lock(live.mutex);
        if (live.objects.erase(vfs) == 0)
            return 0;
    }
    delete static_cast<vfs::Physfs_vfs*>(vfs);
    return 1;
}
