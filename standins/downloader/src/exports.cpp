// The library's two exports: the only symbols it shows its callers (exports.map).

#include <memory>

#include "curl_downloader.h"
#include "quorl/tiny_downloader.h"

extern "C" quorl::ITinyDownloader* CreateTinyDownloader() {
    auto created = std::make_unique<quorl_library::Curl_downloader>();
    return created->valid() ? created.release() : nullptr;
}

extern "C" void ReleaseTinyDownloader(quorl::ITinyDownloader* downloader) {
    delete static_cast<quorl_library::Curl_downloader*>(downloader);
}
