/*
 * Finds the host's settings object through a shared-memory block named after this process's id,
 * and reads whole files through the file system that object hands out. Host_services reads the
 * block once, when it is made, and keeps either the settings pointer or the reason there is none;
 * file_sys then hands out the host's file system or that reason. read_host_file converts the path
 * to UTF-16, opens the file through the host, checks its size and reads it in chunks, with
 * Open_file closing the handle on every return.
 */
#include "host_files.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/shared_memory.h"
#include "tarnis/common_file_sys.h"
#include "tarnis/setting.h"
#include "utf16_text.h"

namespace tarnis_fact {

namespace {

// Packages and pages are small; a file beyond this is not one of ours.
constexpr std::size_t max_file_size = 64u << 20;
// Each Read asks for at most 64 KiB, so a 150 KiB file takes three reads: 64, 64 and 22 KiB.
constexpr std::uint32_t read_chunk = 64u << 10;

// The process id in decimal followed by the suffix, each of whose UTF-16 units is pushed as one
// char.
std::string share_mem_name() {
    std::string name = std::to_string(::getpid());
    for (const char16_t* c = Tarnis::share_mem_suffix; *c != u'\0'; ++c) {
        name.push_back(static_cast<char>(*c));
    }
    return name;
}

Tarnis::ISetting* read_host_setting(std::string& error) {
    const std::string name = share_mem_name();
    platform::Shm_object block;
    if (const int code = block.create_or_open(name, true, sizeof(void*)); code != 0) {
        error = "the host's block \"" + name + "\" is not there (" + std::strerror(code) + ")";
        return nullptr;
    }
    void* view = block.map(0, sizeof(void*));
    if (view == nullptr) {
        error = "the host's block \"" + name + "\" cannot be mapped";
        return nullptr;
    }
    Tarnis::ISetting* setting = nullptr;
    // The block holds only the address of the host's ISetting. It is copied out byte for byte and
    // the mapping is dropped at once, so the block is not touched again after this.
    std::memcpy(&setting, view, sizeof setting);
    platform::Shm_object::unmap(view, sizeof(void*));
    // A zero address sets the error and returns null, like the other failures.
    if (setting == nullptr) {
        error = "the host's block \"" + name + "\" holds no settings";
    }
    return setting;
}

// Closes the host's handle however the read ends.
class Open_file {
public:
    Open_file(Tarnis::ICommonFileSys& file_sys, std::intptr_t handle)
        : file_sys_(file_sys), handle_(handle) {}
    ~Open_file() { file_sys_.Close(handle_); }
    Open_file(const Open_file&) = delete;
    Open_file& operator=(const Open_file&) = delete;

    std::intptr_t handle() const { return handle_; }

private:
    Tarnis::ICommonFileSys& file_sys_;
    std::intptr_t handle_;
};

}  // namespace

Host_services::Host_services() {
    setting_ = read_host_setting(missing_);
}

// The file system is asked of the settings object at each call rather than kept, and the reason
// recorded at construction is handed back when there is no settings object.
Tarnis::ICommonFileSys* Host_services::file_sys(std::string& error) const {
    if (setting_ == nullptr) {
        error = missing_;
        return nullptr;
    }
    Tarnis::ICommonFileSys* file_sys = setting_->GetFileSys();
    if (file_sys == nullptr) {
        error = "the host offers no file system";
    }
    return file_sys;
}

std::optional<std::string> read_host_file(Tarnis::ICommonFileSys& file_sys,
                                          std::string_view utf8_path,
                                          std::string& error) {
    const std::optional<std::u16string> path = to_utf16(utf8_path);
    if (!path) {
        error = "the path is not UTF-8";
        return std::nullopt;
    }
    const std::intptr_t handle = file_sys.Open(path->c_str());
    if (handle == Tarnis::invalid_file_handle) {
        error = "the host cannot open \"" + std::string(utf8_path) + "\"";
        return std::nullopt;
    }
    const Open_file file(file_sys, handle);
    // The host counts a read shorter than asked as a failure, so exactly the size is asked for.
    const std::uint32_t size = file_sys.GetSize(file.handle());
    // A size of 0 cannot be told apart from a failed GetSize, so empty files are refused as well.
    if (size == 0) {
        error = "\"" + std::string(utf8_path) + "\" is empty or unreadable";
        return std::nullopt;
    }
    if (size > max_file_size) {
        error = "\"" + std::string(utf8_path) + "\" is larger than " +
                std::to_string(max_file_size) + " bytes";
        return std::nullopt;
    }
    std::string content(size, '\0');
    // Reads until all size bytes are in. A read of 0, or of more than was asked, stops the loop,
    // so done never passes size and content is never written past its end.
    for (std::uint32_t done = 0; done < size;) {
        const std::uint32_t wanted = std::min(size - done, read_chunk);
        const std::uint32_t got = file_sys.Read(file.handle(), content.data() + done, wanted);
        if (got == 0 || got > wanted) {
            error = "reading \"" + std::string(utf8_path) + "\" stopped after " +
                    std::to_string(done) + " of " + std::to_string(size) + " bytes";
            return std::nullopt;
        }
        done += got;
    }
    return content;
}

}  // namespace tarnis_fact
