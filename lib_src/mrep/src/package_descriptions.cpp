/*
 * Maps the name of a package structure, its head or its body to the protocol it belongs to and
 * that protocol's magic number, by a fixed table.
 */
#include "mrep/package_descriptions.h"

#include <algorithm>
#include <array>

namespace mrep {
namespace {

constexpr unsigned qos_cs_magic = 30066;
constexpr unsigned qos_ss_magic = 30067;

constexpr std::array descriptions{
    Package_description{"QOSCSPkg", "qos_cs", qos_cs_magic},
    Package_description{"QOSCSPkgHead", "qos_cs", qos_cs_magic},
    Package_description{"QOSCSPkgBody", "qos_cs", qos_cs_magic},
    Package_description{"QOSSSPkg", "qos_ss", qos_ss_magic},
    Package_description{"QOSSSPkgHead", "qos_ss", qos_ss_magic},
    Package_description{"QOSSSPkgBody", "qos_ss", qos_ss_magic},
};

}  // namespace

const Package_description* find_package_description(std::string_view name) {
    // Exact match on the name. An unknown name gives nullptr, and a found pointer refers to the
    // table's static storage.
    const auto* found = std::ranges::find(descriptions, name, &Package_description::name);
    return found == descriptions.end() ? nullptr : found;
}

}  // namespace mrep
