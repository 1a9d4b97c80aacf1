/*
 * Loads shared libraries under the Windows names callers give, and finds their functions under
 * Windows export names. load maps "Foo.dll" to "libFoo.so" with library_file_for, looks beside the
 * executable when the name is bare, and opens the file with dlopen; symbol strips stdcall
 * decoration before dlsym. One object at a time owns the handle, which is closed on destruction,
 * on move assignment and before a new load.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/file_version.h"
#include "text_case.h"

namespace platform {
namespace {

constexpr std::string_view windows_suffix = ".dll";

// "_Name@4" is how a 32-bit Windows export of a stdcall function is decorated; here the
// same function is the plain C symbol "Name".
std::string plain_symbol_name(std::string_view name) {
    const auto at = name.rfind('@');
    // Needs a leading underscore, an '@' after at least one name character, and something after
    // the '@': "_@4" and "_Name@" stay as they are.
    if (!name.starts_with('_') || at == std::string_view::npos || at < 2 || at + 1 == name.size()) {
        return std::string(name);
    }
    const std::string_view argument_bytes = name.substr(at + 1);
    if (!std::ranges::all_of(argument_bytes,
                             [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        return std::string(name);
    }
    // "_Name@4" gives "Name"; rfind takes the last '@', so "_a@b@8" gives "a@b".
    return std::string(name.substr(1, at - 1));
}

// A bare file name is looked for beside the executable first, as Windows looks in the
// application's folder first; the current directory is never searched.
std::filesystem::path search_beside_executable(const std::filesystem::path& file) {
    if (file.has_parent_path()) {
        return file;
    }
    const std::filesystem::path beside = executable_path().parent_path() / file;
    std::error_code error;
    return std::filesystem::exists(beside, error) ? beside : file;
}

void close_library(void*& handle) {
    if (handle != nullptr) {
        ::dlclose(handle);
        handle = nullptr;
    }
}

}  // namespace

std::filesystem::path library_file_for(const std::filesystem::path& windows_name) {
    const std::string& text = windows_name.native();
    const auto separator = text.find_last_of("/\\");
    const std::size_t name_start = separator == std::string::npos ? 0 : separator + 1;
    const std::string_view file = std::string_view(text).substr(name_start);
    // Names not ending in ".dll" in any letter case, or made of the suffix alone, are returned
    // unchanged.
    if (file.size() <= windows_suffix.size() ||
        !detail::ascii_iequals(file.substr(file.size() - windows_suffix.size()), windows_suffix)) {
        return windows_name;
    }
    std::string folder = text.substr(0, name_start);
    std::ranges::replace(folder, '\\', '/');
    const std::string_view stem = file.substr(0, file.size() - windows_suffix.size());
    // "plugins\\Foo.DLL" becomes "plugins/libFoo.so"; the folder keeps its text, with backslashes
    // turned to slashes.
    return folder + "lib" + std::string(stem) + ".so";
}

Dynamic_library::~Dynamic_library() {
    close_library(handle_);
}

Dynamic_library::Dynamic_library(Dynamic_library&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

Dynamic_library& Dynamic_library::operator=(Dynamic_library&& other) noexcept {
    if (this != &other) {
        close_library(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool Dynamic_library::load(const std::filesystem::path& windows_name) {
    // A failed load leaves no library open, not even the previous one.
    close_library(handle_);
    const std::filesystem::path file = search_beside_executable(library_file_for(windows_name));
    // RTLD_NOW makes an unresolved symbol fail the load here rather than at its first call.
    handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = ::dlerror();
        error_ = why != nullptr ? why : "cannot load " + file.string();
        return false;
    }
    error_.clear();
    return true;
}

void* Dynamic_library::symbol(std::string_view name) const {
    if (handle_ == nullptr) {
        // Without a loaded library every lookup gives null.
        return nullptr;
    }
    return ::dlsym(handle_, plain_symbol_name(name).c_str());
}

}  // namespace platform
