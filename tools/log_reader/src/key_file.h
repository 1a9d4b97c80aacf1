#pragma once

// The reader's private key on disk (PEM), and the making of a new key pair.

#include <filesystem>
#include <optional>
#include <string>

#include "logging/ec_key.h"

namespace log_reader {

std::optional<base::Ec_key> load_private_key(const std::filesystem::path& path, std::string& error);

// Writes a new private key to `path`, readable by its owner only, and returns the key pair.
// Refuses to replace an existing file.
std::optional<base::Ec_key> write_new_private_key(const std::filesystem::path& path,
                                                  std::string& error);

}  // namespace log_reader
