/*
 * Serves the UI library's file access and its downloads. Reads go through a CVfsWrapper created at
 * first use. Downloads go to the download manager component, each saved under MakeSavePath's name
 * in the cache folder. DownloadFile reports an already saved file at once, joins a task already
 * running for the same save path, or starts a new task and records its id in tasks_. The manager's
 * callbacks reach this object through MyProxyListener, and OnDownloadFinished drops the task and
 * tells every registered download listener the save path, id and result code.
 */
#include "plim_file_sys.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "app/component_registry.h"
#include "app/module_names.h"
#include "download_save_path.h"
#include "logging/log.h"
#include "text/text_convert.h"

namespace Tarnis {

namespace {

using omra_zast::upd_loader::IDownload_mgr;

// Read treats a count of 0xFFFFFFFF as a request it will not serve and returns 0.
constexpr std::uint32_t read_everything = static_cast<std::uint32_t>(-1);

std::string utf8_of(std::u16string_view utf16) {
    std::string utf8;
    omra_zast::common::to_utf8(utf16, utf8);
    return utf8;
}

std::u16string utf16_of(std::string_view utf8) {
    std::u16string utf16;
    omra_zast::common::from_utf8(utf8, utf16);
    return utf16;
}

bool file_exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// Handles are printed as the library's 32-bit handles are.
unsigned handle_bits(std::intptr_t handle) {
    return static_cast<unsigned>(handle);
}

}  // namespace

void MyProxyListener::on_progress(std::int32_t id,
                                  std::uint32_t tag,
                                  std::int64_t v1,
                                  std::int64_t v2,
                                  std::int64_t v3,
                                  std::int64_t v4,
                                  std::int64_t v5) {
    file_sys_->OnDownloadProgress(id, tag, v1, v2, v3, v4, v5);
}

void MyProxyListener::on_finished(std::int32_t id,
                                  std::uint32_t tag,
                                  std::int32_t code,
                                  std::int64_t v1,
                                  std::int64_t v2) {
    file_sys_->OnDownloadFinished(id, tag, code, v1, v2);
}

CPlimFileSys::CPlimFileSys(std::filesystem::path helper_dir) : helper_dir_(std::move(helper_dir)) {}

CPlimFileSys::~CPlimFileSys() = default;

std::intptr_t CPlimFileSys::Open(const char16_t* path) {
    const std::u16string name = path != nullptr ? path : u"";
    const std::intptr_t handle = vfs().open(name, "rb");
    if (handle == invalid_file_handle) {
        VLOG(error, "Open File failed=%s", utf8_of(name).c_str());
    }
    return handle;
}

std::uint32_t CPlimFileSys::Read(std::intptr_t handle, void* buffer, std::uint32_t count) {
    determine_cache_folder();
    // The cache folder is settled above even when nothing is read here.
    if (handle == invalid_file_handle || count == read_everything || count == 0) {
        return 0;
    }
    // An item size of 1 makes the returned item count equal the number of bytes read. A short read
    // is logged but still returned.
    const auto bytes_read = static_cast<std::uint32_t>(vfs().read(buffer, 1, count, handle));
    if (bytes_read < count) {
        VLOG(error, "Read File Faied!(Handle:0x%08x, Read:%d, Req:%d)", handle_bits(handle),
             static_cast<int>(bytes_read), static_cast<int>(count));
    }
    return bytes_read;
}

std::uint32_t CPlimFileSys::GetSize(std::intptr_t handle) {
    const std::uint32_t size = vfs().size(handle);
    if (size == 0) {
        VLOG(error, "GetSize File 0 size!(0x%08x)", handle_bits(handle));
    }
    return size;
}

void CPlimFileSys::Close(std::intptr_t handle) {
    vfs().close(handle);
}

void CPlimFileSys::AddDownloadListener(IDownloadListener* listener) {
    if (listener != nullptr) {
        // Listeners are held as raw pointers in a set: a null listener is ignored, and a second
        // registration of the same listener is kept only once.
        download_listeners_.insert(listener);
    }
}

void CPlimFileSys::RemoveDownloadListener(IDownloadListener* listener) {
    download_listeners_.erase(listener);
}

bool CPlimFileSys::DownloadFile(const char16_t* url,
                                std::int32_t* task_id,
                                std::int32_t* already_present) {
    std::int32_t ignored_id = 0;
    std::int32_t ignored_flag = 0;
    // Null out-parameters are redirected to locals, so the code below writes id and present
    // unconditionally. present stays 0 on every failure path.
    std::int32_t& id = task_id != nullptr ? *task_id : ignored_id;
    std::int32_t& present = already_present != nullptr ? *already_present : ignored_flag;
    present = 0;
    if (url == nullptr || *url == u'\0') {
        VLOG(error, "[PLIMUIFileSys] download failed, invalid url.");
        return false;
    }
    const std::string url_text = utf8_of(url);
    // id here is still the caller's incoming value.
    VLOG_FMT(trace, "[CPlimFileSys]DownloadFile url={}, task_id={}", url_text, id);
    // This must come before find_download_mgr, which registers this listener with the manager when
    // it first finds the manager.
    if (!proxy_listener_) {
        proxy_listener_ = std::make_shared<MyProxyListener>(this);
    }
    determine_cache_folder();
    const std::string save_path = MakeSavePath(cache_folder_, url_text);
    const std::u16string wide_save_path = utf16_of(save_path);
    // A cached file is answered at once: id becomes download_already_present, and listeners are
    // told with result code 0 before DownloadFile returns.
    if (file_exists(save_path)) {
        VLOG(notice, "[PLIMUIFileSys] download(%s) success, file(%s) already exist.",
             url_text.c_str(), save_path.c_str());
        present = 1;
        id = download_already_present;
        notify_listeners(wide_save_path, download_already_present, 0);
        return true;
    }
    if (!find_download_mgr()) {
        VLOG(error, "[PLIMUIFileSys] download(%s) failed, can't query download_mgr.",
             url_text.c_str());
        return false;
    }
    // The save path depends only on the URL, so a second request for a URL that is still
    // downloading shares its task id instead of starting another download.
    const auto running = std::ranges::find_if(
        tasks_, [&](const auto& task) { return task.second == wide_save_path; });
    if (running != tasks_.end()) {
        id = running->first;
        VLOG(notice, "[PLIMUIFileSys] start download(%s) success, task_id(%d) already exist.",
             url_text.c_str(), id);
        return true;
    }
    id = download_mgr_->download(url_text, save_path, 0, 0);
    // The id is recorded so OnDownloadFinished can turn the manager's id back into the save path.
    tasks_[id] = wide_save_path;
    VLOG(notice, "[PLIMUIFileSys] start download(%s) success, task_id=%d", url_text.c_str(), id);
    return true;
}

std::int32_t CPlimFileSys::Reserved(std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    return 0;
}

void CPlimFileSys::OnDownloadProgress(std::int32_t /*task_id*/,
                                      std::uint32_t /*tag*/,
                                      std::int64_t,
                                      std::int64_t,
                                      std::int64_t,
                                      std::int64_t,
                                      std::int64_t) {}

void CPlimFileSys::OnDownloadFinished(std::int32_t task_id,
                                      std::uint32_t /*tag*/,
                                      std::int32_t result_code,
                                      std::int64_t,
                                      std::int64_t) {
    const auto task = tasks_.find(task_id);
    // Ids not in tasks_, such as downloads this object did not start or ones already finished, are
    // ignored.
    if (task == tasks_.end()) {
        return;
    }
    // Forgotten first, so a listener that asks for the same URL again starts a new download.
    const std::u16string save_path = std::move(task->second);
    tasks_.erase(task);
    notify_listeners(save_path, task_id, result_code);
}

CVfsWrapper& CPlimFileSys::vfs() {
    if (!vfs_) {
        // The wrapper is created at first use and rooted at the helper folder.
        vfs_ = std::make_unique<CVfsWrapper>(helper_dir_);
    }
    return *vfs_;
}

// Also at the first download: a download before any read would otherwise be saved relative to
// the current folder.
void CPlimFileSys::determine_cache_folder() {
    if (cache_folder_.empty()) {
        cache_folder_ = InitDownloadCachePath();
    }
}

bool CPlimFileSys::find_download_mgr() {
    // The component lookup is retried on each call until it succeeds. The proxy listener is added
    // only once, when the manager is first found.
    if (!download_mgr_) {
        download_mgr_ = omra_zast::common::find_component_as<IDownload_mgr>(
            omra_zast::common::module_names::download_mgr);
        if (download_mgr_) {
            download_mgr_->add_listener(proxy_listener_);
        }
    }
    return download_mgr_ != nullptr;
}

// Over a copy: a listener may remove itself while it is told.
void CPlimFileSys::notify_listeners(const std::u16string& save_path,
                                    std::int32_t task_id,
                                    std::int32_t result_code) {
    // A listener added while the others are being told is not told about this download.
    const std::vector<IDownloadListener*> listeners(download_listeners_.begin(),
                                                    download_listeners_.end());
    for (IDownloadListener* listener : listeners) {
        listener->OnDownloadFinished(save_path.c_str(), task_id, result_code);
    }
}

}  // namespace Tarnis
