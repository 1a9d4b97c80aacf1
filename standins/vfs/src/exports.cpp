// The library's two exports: the only symbols it shows its callers (exports.map).

#include "physfs_vfs.h"
#include "vfs/ivfs.h"

extern "C" Tarnis::IVFS* CreateVFS() {
    return new vfs::Physfs_vfs();
}

extern "C" int ReleaseVFS(Tarnis::IVFS* vfs) {
    if (vfs == nullptr)
        return 0;
    delete static_cast<vfs::Physfs_vfs*>(vfs);
    return 1;
}
