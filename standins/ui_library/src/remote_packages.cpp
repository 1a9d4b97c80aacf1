/*
 * Downloads packages named by http(s) URLs through the host's file system and hands each finished
 * file to the on_arrived callback. request registers this object as the file system's download
 * listener. It marks the package in asking_ for the length of the DownloadFile call, so that a
 * cached-file announcement made during that call is matched to it. Otherwise it files the task id
 * in pending_, where OnDownloadFinished finds the name later. Both routes end in arrived, which
 * checks the result before calling the callback.
 */
#include "remote_packages.h"

#include <glib.h>

#include "library_log.h"
#include "utf16_text.h"

namespace tarnis_fact {

namespace {

std::string package_name(const std::string& url) {
    const std::string path = url.substr(0, url.find_first_of("?#"));
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

}  // namespace

// Unregisters so the file system is never left holding a pointer to a destroyed listener.
Remote_packages::~Remote_packages() {
    if (file_sys_ != nullptr) {
        file_sys_->RemoveDownloadListener(this);
    }
}

bool Remote_packages::is_remote(const std::string& path) {
    return g_ascii_strncasecmp(path.c_str(), "http://", 7) == 0 ||
           g_ascii_strncasecmp(path.c_str(), "https://", 8) == 0;
}

// At most one registration at a time: the same file system is not added twice, and moving to
// another one first leaves the old one.
void Remote_packages::listen_to(Tarnis::ICommonFileSys& file_sys) {
    if (file_sys_ == &file_sys) {
        return;
    }
    if (file_sys_ != nullptr) {
        file_sys_->RemoveDownloadListener(this);
    }
    file_sys_ = &file_sys;
    file_sys_->AddDownloadListener(this);
}

bool Remote_packages::request(Tarnis::ICommonFileSys& file_sys,
                              const std::string& url,
                              std::string& error) {
    const std::string name = package_name(url);
    const std::optional<std::u16string> wide_url = to_utf16(url);
    // Refused before any listener or state is touched.
    if (name.empty() || !wide_url) {
        error = "\"" + url + "\" names no package file";
        return false;
    }
    listen_to(file_sys);
    std::int32_t task_id = 0;
    std::int32_t already_present = 0;
    // A cached file is announced from inside DownloadFile with the shared task id; asking_ lets
    // that announcement be claimed only while this call runs, and it is reset afterwards so later
    // announcements of other clients are ignored.
    asking_ = name;
    answered_during_ask_ = false;
    const bool started = file_sys.DownloadFile(wide_url->c_str(), &task_id, &already_present);
    asking_.reset();
    if (!started) {
        error = "the host does not download \"" + url + "\"";
        return false;
    }
    // For a cached file, true means the announcement was heard and arrived has already run,
    // whatever its result code.
    if (already_present != 0) {
        if (!answered_during_ask_) {
            error = "the host has \"" + url + "\" in its cache but did not say where";
            return false;
        }
        return true;
    }
    // A started download waits here under its task id until OnDownloadFinished reports it.
    pending_[task_id] = name;
    return true;
}

void Remote_packages::OnDownloadFinished(const char16_t* save_path,
                                         std::int32_t task_id,
                                         std::int32_t result_code) {
    if (task_id == Tarnis::download_already_present) {
        // Another client's cached file is announced the same way; only ours is taken.
        if (asking_ && !answered_during_ask_) {
            answered_during_ask_ = true;
            arrived(*asking_, save_path, result_code);
        }
        return;
    }
    // Task ids this object never asked for belong to other listeners and are ignored.
    const auto found = pending_.find(task_id);
    if (found == pending_.end()) {
        return;
    }
    // The entry is erased before the callback runs, so each task is delivered once.
    const std::string name = std::move(found->second);
    pending_.erase(found);
    arrived(name, save_path, result_code);
}

void Remote_packages::arrived(const std::string& name,
                              const char16_t* save_path,
                              std::int32_t result_code) {
    // A non-zero code, a path that is not valid UTF-16 or an empty path is only logged; the
    // callback never sees a failed download.
    const std::optional<std::string> file = to_utf8(save_path);
    if (result_code != 0 || !file || file->empty()) {
        library_log("LoadPackage: the download of \"" + name + "\" failed (code " +
                    std::to_string(result_code) + ")");
        return;
    }
    on_arrived_(name, *file);
}

}  // namespace tarnis_fact
