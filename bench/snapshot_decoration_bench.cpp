// The snapshot decoration's cost: decode a screenshot, draw the mask, hero and kill overlays
// and the three labels, encode the JPEG; against bare libturbojpeg decoding and encoding the
// same screenshot at the same quality. Goal: the decoration at most 1.5 times the bare time.
// The helper keeps decoded overlays from one step to the next, so the decoration is measured
// in that steady state, after a first step; the first step of all is measured apart.

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bytes/md5.h"
#include "snapshot/snapshot_canvas.h"
#include "snapshot/snapshot_decoration.h"
#include "snapshot/snapshot_overlay_cache.h"

namespace {

using omra_zast::common::md5_hex;
using omra_zast::mira_plugin::decorate;
using omra_zast::mira_plugin::Snapshot_canvas;
using omra_zast::mira_plugin::Snapshot_overlay_cache;
using omra_zast::mira_plugin::Snapshot_overlays;
using omra_zast::mira_plugin::Snapshot_texts;

// What the helper saves with.
constexpr int jpeg_quality = 90;

using Turbojpeg = std::unique_ptr<void, int (*)(tjhandle)>;

std::string read_bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string compress(const Turbojpeg& encoder, const unsigned char* pixels, int width, int height) {
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(encoder.get(), pixels, width, width * 4, height, TJPF_BGRX, &jpeg, &size,
                TJSAMP_420, jpeg_quality, 0);
    std::string bytes(reinterpret_cast<const char*>(jpeg), size);
    tjFree(jpeg);
    return bytes;
}

// A game-like scene: gradients, edges and flat blocks, about as hard to compress as a frame.
std::string screenshot(int width, int height) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t r = static_cast<std::uint32_t>(60 + (x * 7 + y * 3) % 140);
            const std::uint32_t g = static_cast<std::uint32_t>(90 + (x ^ y) % 120);
            const std::uint32_t b = (x / 96 + y / 64) % 5 == 0 ? 230 : 70 + y * 100 / height;
            pixels[static_cast<std::size_t>(y) * width + x] = r << 16 | g << 8 | b;
        }
    }
    const Turbojpeg encoder(tjInitCompress(), tjDestroy);
    return compress(encoder, reinterpret_cast<const unsigned char*>(pixels.data()), width, height);
}

// An overlay file as the helper has it at each step: read and its MD5 checked.
struct Overlay_file {
    std::string path;
    std::string bytes;
    std::string md5;
};

const std::vector<Overlay_file>& overlay_files() {
    static const std::vector<Overlay_file> files = [] {
        std::vector<Overlay_file> read;
        for (const char* name : {"/mask.png", "/arin.png", "/kill_5.png"}) {
            const std::string path = std::string(VELK_OVERLAY_DIR) + name;
            std::string bytes = read_bytes(path);
            std::string md5 = md5_hex(bytes);
            read.push_back({path, std::move(bytes), std::move(md5)});
        }
        return read;
    }();
    return files;
}

Snapshot_overlays overlays(Snapshot_overlay_cache& cache) {
    const std::vector<Overlay_file>& files = overlay_files();
    const auto get = [&](const Overlay_file& file) {
        return cache.get(file.path, file.md5, file.bytes);
    };
    return {get(files[0]), get(files[1]), get(files[2])};
}

const Snapshot_texts texts{"双杀之后再来一次五杀！", "时间：2026-03-07 09:05",
                           "模式：排位赛  余烬峡谷"};

void decorate_once(const std::string& jpeg, Snapshot_overlay_cache& cache) {
    std::optional<Snapshot_canvas> canvas = Snapshot_canvas::decode(jpeg);
    decorate(*canvas, overlays(cache), texts);
    benchmark::DoNotOptimize(canvas->encode_jpeg(jpeg_quality));
}

void bare_turbojpeg(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const std::string jpeg = screenshot(width, height);
    const Turbojpeg decoder(tjInitDecompress(), tjDestroy);
    const Turbojpeg encoder(tjInitCompress(), tjDestroy);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    for (auto _ : state) {
        tjDecompress2(decoder.get(), reinterpret_cast<const unsigned char*>(jpeg.data()),
                      jpeg.size(), pixels.data(), width, width * 4, height, TJPF_BGRX, 0);
        benchmark::DoNotOptimize(compress(encoder, pixels.data(), width, height));
    }
}

void decoration(benchmark::State& state) {
    const std::string jpeg =
        screenshot(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    Snapshot_overlay_cache cache(6);
    decorate_once(jpeg, cache);
    for (auto _ : state)
        decorate_once(jpeg, cache);
}

// Every overlay decoded, as at the helper's first screenshot.
void first_decoration(benchmark::State& state) {
    const std::string jpeg =
        screenshot(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        Snapshot_overlay_cache cache(6);
        decorate_once(jpeg, cache);
    }
}

}  // namespace

BENCHMARK(bare_turbojpeg)->Args({1920, 1080})->Args({2560, 1440})->Unit(benchmark::kMillisecond);
BENCHMARK(decoration)->Args({1920, 1080})->Args({2560, 1440})->Unit(benchmark::kMillisecond);
BENCHMARK(first_decoration)->Args({1920, 1080})->Args({2560, 1440})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
