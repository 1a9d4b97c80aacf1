#pragma once

// The host's services: the host publishes its ISetting in the shared-memory block
// "<pid>PLIM_Share_Mem" before it makes the library, and the library reads every package
// through the file system that ISetting hands out.

#include <optional>
#include <string>
#include <string_view>

namespace Tarnis {
class ICommonFileSys;
class ISetting;
}  // namespace Tarnis

namespace tarnis_fact {

// The host's settings object as the library found it when it started. Its address is read from
// the block once and kept: the block stays writable by every process of the user, so nothing
// later is taken from it.
class Host_services {
public:
    // Reads the block; a missing block leaves the library without host services.
    Host_services();

    // The host's file system; null, with the reason in `error`, when the block or the file
    // system is missing.
    Tarnis::ICommonFileSys* file_sys(std::string& error) const;

private:
    Tarnis::ISetting* setting_ = nullptr;
    // Why there is no settings object.
    std::string missing_;
};

// The whole file; nothing, with the reason in `error`, when it cannot be opened or read.
std::optional<std::string> read_host_file(Tarnis::ICommonFileSys& file_sys,
                                          std::string_view utf8_path,
                                          std::string& error);

}  // namespace tarnis_fact
