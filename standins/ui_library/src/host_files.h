#pragma once

// The host's services: the host publishes its ISetting in the shared-memory block
// "<pid>PLIM_Share_Mem" before it starts the library, and the library reads every package
// through the file system that ISetting hands out.

#include <optional>
#include <string>
#include <string_view>

namespace Tarnis {
class ICommonFileSys;
}

namespace tarnis_fact {

// The host's file system; null, with the reason in `error`, when the block or the file
// system is missing. The block is looked up at every call, as the host may publish it late.
Tarnis::ICommonFileSys* find_host_file_sys(std::string& error);

// The whole file; nothing, with the reason in `error`, when it cannot be opened or read.
std::optional<std::string> read_host_file(Tarnis::ICommonFileSys& file_sys,
                                          std::string_view utf8_path,
                                          std::string& error);

}  // namespace tarnis_fact
