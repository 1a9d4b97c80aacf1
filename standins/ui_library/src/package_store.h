#pragma once

// The packages the library has read, by package file name.

#include <map>
#include <string>
#include <string_view>

#include "host_files.h"
#include "package_format.h"

namespace tarnis_fact {

class Package_store {
public:
    // Packages are read through the host's file system.
    explicit Package_store(const Host_services& host) : host_(host) {}

    // Reads the file through the host's file system and keeps it under `name`, replacing
    // what was kept; null, with the reason in `error`, when it cannot be read or is no package.
    const Package* load(const std::string& name, std::string_view file, std::string& error);
    // The kept package, read at first use.
    const Package* get(const std::string& name, std::string& error);

private:
    const Host_services& host_;
    std::map<std::string, Package, std::less<>> packages_;
};

}  // namespace tarnis_fact
