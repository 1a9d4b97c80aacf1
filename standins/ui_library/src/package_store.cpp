/*
 * Keeps parsed packages by name. get answers a kept package or calls load, which reads the file
 * through the host's file system and parses it.
 */
#include "package_store.h"

#include <optional>

namespace tarnis_fact {

const Package* Package_store::load(const std::string& name,
                                   std::string_view file,
                                   std::string& error) {
    Tarnis::ICommonFileSys* file_sys = host_.file_sys(error);
    if (file_sys == nullptr) {
        return nullptr;
    }
    const std::optional<std::string> text = read_host_file(*file_sys, file, error);
    if (!text) {
        return nullptr;
    }
    std::optional<Package> package = parse_package(*text, error);
    if (!package) {
        // The parser's reason is kept, with the file named in front of it.
        error = "\"" + std::string(file) + "\" is no package: " + error;
        return nullptr;
    }
    // Reloading a name assigns into the existing map node, so pointers handed out earlier now see
    // the new package.
    return &(packages_[name] = std::move(*package));
}

const Package* Package_store::get(const std::string& name, std::string& error) {
    const auto found = packages_.find(name);
    // A name not yet kept is read from the file of that name. A failure keeps nothing, so the next
    // get tries again.
    return found != packages_.end() ? &found->second : load(name, name, error);
}

}  // namespace tarnis_fact
