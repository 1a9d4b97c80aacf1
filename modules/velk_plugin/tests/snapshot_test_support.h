#pragma once

// Shared by the snapshot tests: the source tree's assets, the font alias in use without
// installing it, synthetic screenshots and pixel comparisons.

#include <stdlib.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "snapshot/snapshot_canvas.h"
#include "support/child_process.h"

namespace velk_snapshot_test {

namespace fs = std::filesystem;

inline fs::path source_root() {
    return fs::path(VELK_SOURCE_ROOT);
}

inline fs::path data_dir() {
    return source_root() / "modules" / "velk_plugin" / "tests" / "data";
}

inline std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// Fontconfig reads its configuration once, at the first text drawn: the system's configuration
// plus the repository's alias, as the install sets it up.
inline const bool font_alias_in_use = [] {
    static const velk_test::Temp_dir folder;
    const fs::path config = folder.path() / "fonts.conf";
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig>"
                          << "<include>/etc/fonts/fonts.conf</include><include>"
                          << (source_root() / "assets/fonts/35-velk-microsoft-yahei.conf").string()
                          << "</include></fontconfig>\n";
    ::setenv("FONTCONFIG_FILE", config.c_str(), 1);
    return true;
}();

// Opaque pixels 0xRRGGBB, row after row.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> values;

    std::uint32_t at(int x, int y) const { return values[static_cast<std::size_t>(y) * width + x]; }
};

// Expected pictures keep full colour resolution, so that only the finest detail is lost.
inline std::string encode_jpeg(const Pixels& pixels,
                               int quality = 90,
                               int subsampling = TJSAMP_420) {
    std::unique_ptr<void, int (*)(tjhandle)> encoder(tjInitCompress(), tjDestroy);
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(encoder.get(), reinterpret_cast<const unsigned char*>(pixels.values.data()),
                pixels.width, pixels.width * 4, pixels.height, TJPF_BGRX, &jpeg, &size, subsampling,
                quality, 0);
    std::string bytes(reinterpret_cast<const char*>(jpeg), size);
    tjFree(jpeg);
    return bytes;
}

// A stand-in for a game scene: a sky, a ground with a road, and a few bright blocks, so that
// both the dark mask and the white labels change something visible.
inline Pixels synthetic_scene(int width, int height) {
    Pixels scene{width, height,
                 std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double fy = static_cast<double>(y) / height;
            const double fx = static_cast<double>(x) / width;
            std::uint32_t r, g, b;
            if (fy < 0.45) {
                r = static_cast<std::uint32_t>(90 + 80 * fy);
                g = static_cast<std::uint32_t>(150 + 60 * fy);
                b = 235;
            } else {
                const bool road = std::abs(fx - 0.5) < (fy - 0.45) * 0.6;
                r = road ? 120 : static_cast<std::uint32_t>(70 + 40 * fx);
                g = road ? 110 : static_cast<std::uint32_t>(140 - 40 * fy);
                b = road ? 100 : 60;
            }
            if ((x / 160 + y / 120) % 7 == 0)
                r = g = b = 230;
            scene.values[static_cast<std::size_t>(y) * width + x] = r << 16 | g << 8 | b;
        }
    }
    return scene;
}

inline std::string synthetic_screenshot(int width, int height) {
    return encode_jpeg(synthetic_scene(width, height));
}

inline Pixels pixels_of(const omra_zast::mira_plugin::Snapshot_canvas& canvas, int scale = 1) {
    Pixels pixels{canvas.width() / scale, canvas.height() / scale, {}};
    pixels.values.reserve(static_cast<std::size_t>(pixels.width) * pixels.height);
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            std::uint32_t sum[3] = {0, 0, 0};
            for (int dy = 0; dy < scale; ++dy) {
                for (int dx = 0; dx < scale; ++dx) {
                    const std::uint32_t value = canvas.pixel(x * scale + dx, y * scale + dy);
                    for (int channel = 0; channel < 3; ++channel)
                        sum[channel] += value >> (16 - 8 * channel) & 0xFF;
                }
            }
            const std::uint32_t count = static_cast<std::uint32_t>(scale * scale);
            pixels.values.push_back((sum[0] / count) << 16 | (sum[1] / count) << 8 |
                                    sum[2] / count);
        }
    }
    return pixels;
}

struct Difference {
    double mean = 0;
    int max = 0;
};

// Per channel, over every pixel.
inline Difference difference(const Pixels& a, const Pixels& b) {
    Difference result;
    double total = 0;
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        for (int shift = 0; shift <= 16; shift += 8) {
            const int delta = std::abs(static_cast<int>(a.values[i] >> shift & 0xFF) -
                                       static_cast<int>(b.values[i] >> shift & 0xFF));
            total += delta;
            result.max = std::max(result.max, delta);
        }
    }
    result.mean = total / (a.values.size() * 3.0);
    return result;
}

}  // namespace velk_snapshot_test
