#pragma once

// Where the UI library's factory library is: the configuration file beside the executable
// ("Tarnis.ini", with its redirections) names it.

#include <cstddef>
#include <string>

namespace Tarnis {

// Paths here are limited to what a 260-character buffer holds.
inline constexpr std::size_t max_tarnis_path = 260;

// The factory library's path as the configuration names it, relative names resolved; empty
// when the configuration leads nowhere (a join too long, a redirection loop, no "DLL" value).
// `config_name` relative is taken beside `helper_dir`, the executable's folder.
std::string locate_factory_dll(const std::string& helper_dir,
                               const std::string& config_name = "Tarnis.ini");

}  // namespace Tarnis
