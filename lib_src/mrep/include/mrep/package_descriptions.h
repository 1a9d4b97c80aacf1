#pragma once

// The package descriptions the library knows. A protocol handle refuses to exist without the
// descriptions of both package families of the telemetry service, although it only speaks the
// client-to-daemon one.

#include <string_view>

namespace mrep {

struct Package_description {
    std::string_view name;    // "QOSCSPkg", "QOSSSPkgHead", ...
    std::string_view family;  // "qos_cs" (client to daemon) or "qos_ss" (daemon to service)
    unsigned magic;           // the family's magic number
};

const Package_description* find_package_description(std::string_view name);

}  // namespace mrep
