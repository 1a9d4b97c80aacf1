#pragma once

// The screenshot files the simulated game writes before it announces them.

#include <filesystem>
#include <string>

namespace game_sim {

// Writes a JPEG of the given size with a test pattern (colour ramps and a grid) and answers
// the MD5 of the file's bytes as 32 lowercase hexadecimal digits. Throws std::runtime_error
// when the picture cannot be encoded or written.
std::string write_screenshot(const std::filesystem::path& path, int width, int height);

}  // namespace game_sim
