#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// A library named "X.dll" is the file "libX.so" in the same folder; other names stay as
// they are.
std::filesystem::path library_file_for(const std::filesystem::path& windows_name);

// dlopen(RTLD_NOW | RTLD_LOCAL) held for the object's lifetime.
class Dynamic_library {
public:
    Dynamic_library() = default;
    ~Dynamic_library();
    Dynamic_library(Dynamic_library&& other) noexcept;
    Dynamic_library& operator=(Dynamic_library&& other) noexcept;

    // Loads the file (after library_file_for). False, with error() telling why, on failure.
    bool load(const std::filesystem::path& windows_name);
    bool loaded() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }

    // Looks an export up; a decorated name "_Name@4" is looked up as "Name".
    void* symbol(std::string_view name) const;
    template <typename Fn>
    Fn function(std::string_view name) const {
        return reinterpret_cast<Fn>(symbol(name));
    }

private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace platform
