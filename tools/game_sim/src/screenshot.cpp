/*
 * Writes a synthetic JPEG in four stages: test_pattern fills an RGB buffer, TurboJPEG compresses
 * it, the bytes go to the file, and md5_hex hashes those same bytes through OpenSSL, so the
 * returned digest matches the file. The compressor handle and the library-allocated JPEG buffer
 * are each held by a unique_ptr whose deleter calls the matching TurboJPEG release function. Both
 * are therefore released on every exit, including the throws.
 */
#include "screenshot.h"

#include <openssl/evp.h>
#include <turbojpeg.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace game_sim {
namespace {

constexpr int channels = 3;
constexpr int quality = 90;
constexpr int grid_step = 120;

struct Compressor_closer {
    void operator()(void* handle) const { tjDestroy(handle); }
};
struct Jpeg_buffer_freer {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

// Ramps in red and green, a blue band per row of the grid, white grid lines.
std::vector<unsigned char> test_pattern(int width, int height) {
    // Three bytes per pixel with rows from top to bottom, so pixel (x, y) starts at (y * width +
    // x) * 3.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* pixel = &pixels[(static_cast<std::size_t>(y) * width + x) * channels];
            // Every 120th column and row is white; at 1920 by 1080 that is columns 0, 120, ...,
            // 1800 and rows 0, 120, ..., 960.
            const bool grid_line = x % grid_step == 0 || y % grid_step == 0;
            // Red rises across the width; for example, x = 960 of 1920 gives 255 * 960 / 1920 =
            // 127.
            pixel[0] = grid_line ? 255 : static_cast<unsigned char>(255 * x / width);
            pixel[1] = grid_line ? 255 : static_cast<unsigned char>(255 * y / height);
            // Blue alternates by grid row: rows 0 to 119 get 0, rows 120 to 239 get 160, and so
            // on.
            pixel[2] = grid_line ? 255 : static_cast<unsigned char>(y / grid_step % 2 * 160);
        }
    }
    return pixels;
}

std::string md5_hex(const unsigned char* data, std::size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    if (EVP_Digest(data, size, digest, &digest_size, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 failed");
    // Writes the high nibble first, so a 16-byte MD5 digest becomes 32 lowercase hex digits.
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < digest_size; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0x0F];
    }
    return hex;
}

}  // namespace

std::string write_screenshot(const std::filesystem::path& path, int width, int height) {
    const std::unique_ptr<void, Compressor_closer> compressor(tjInitCompress());
    if (!compressor)
        throw std::runtime_error("no JPEG compressor");
    const std::vector<unsigned char> pixels = test_pattern(width, height);
    unsigned char* jpeg = nullptr;
    unsigned long jpeg_size = 0;
    // A pitch of 0 tells TurboJPEG the rows are packed at width * 3 bytes each; the image uses
    // 4:2:0 subsampling at quality 90.
    const int result = tjCompress2(compressor.get(), pixels.data(), width, 0, height, TJPF_RGB,
                                   &jpeg, &jpeg_size, TJSAMP_420, quality, 0);
    // Takes ownership before the result is checked, so a buffer allocated by a failed call is
    // freed as well.
    const std::unique_ptr<unsigned char, Jpeg_buffer_freer> owned_jpeg(jpeg);
    if (result != 0)
        throw std::runtime_error(std::string("JPEG encoding failed: ") +
                                 tjGetErrorStr2(compressor.get()));
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(jpeg), static_cast<std::streamsize>(jpeg_size));
    // flush reports a failed write too, because the stream's state carries any earlier error.
    if (!file.flush())
        throw std::runtime_error("cannot write " + path.string());
    return md5_hex(jpeg, jpeg_size);
}

}  // namespace game_sim
