// Lines per second through the text log sink, against the cost floor of its format (deflate
// with a sync flush per line, nothing else) and against plain unbuffered writes.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "logging/ec_key.h"
#include "logging/text_file_sink.h"

namespace {

namespace fs = std::filesystem;

// NOTICE lines of about 120 bytes with varied words and numbers, as modules write them.
std::vector<std::string> make_lines() {
    static const char* const words[] = {"pipe",     "frame",   "game",   "launcher", "ticket",
                                        "snapshot", "upload",  "state",  "result",   "session",
                                        "zone",     "account", "window", "page",     "service"};
    std::mt19937 random(42);
    std::vector<std::string> lines;
    for (int i = 0; i < 4096; ++i) {
        std::string line = "\n[2024-05-06 07:08:09." + std::to_string(100 + i % 900) + "][" +
                           std::to_string(1000 + random() % 8) + "][NOTICE][zast_mediator.cpp(" +
                           std::to_string(random() % 900) + ")]\t[Zast_mediator]";
        while (line.size() < 120)
            line +=
                std::string(words[random() % 15]) + "=" + std::to_string(random() % 100000) + " ";
        line.resize(120);
        lines.push_back(line);
    }
    return lines;
}

const std::vector<std::string>& lines() {
    static const std::vector<std::string> made = make_lines();
    return made;
}

// Made again by every setup, removed by every teardown.
fs::path scratch_folder() {
    static const fs::path folder =
        fs::temp_directory_path() / ("velk_log_bench_" + std::to_string(std::random_device()()));
    fs::create_directories(folder);
    return folder;
}

template <typename Write>
void run_lines(benchmark::State& state, Write write) {
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 997;
    for (auto _ : state)
        write(lines()[i++ % lines().size()]);
    state.SetItemsProcessed(state.iterations());
}

// The sink under test, shared by the benchmark's threads.
std::unique_ptr<base::TextFileSink> sink;

void open_sink(const benchmark::State&) {
    const base::Ec_key reader = base::Ec_key::generate().value();
    sink = std::make_unique<base::TextFileSink>((scratch_folder() / "sink.log").string(), true,
                                                reader.public_bytes().value());
}

void close_sink(const benchmark::State&) {
    sink->close();
    sink.reset();
    fs::remove_all(scratch_folder());
}

void BM_text_sink(benchmark::State& state) {
    run_lines(state, [](const std::string& line) { sink->write(line); });
}
BENCHMARK(BM_text_sink)
    ->Setup(open_sink)
    ->Teardown(close_sink)
    ->Threads(1)
    ->Threads(2)
    ->UseRealTime();

// One deflate stream with a sync flush per line, under a lock as the sink's is.
struct Deflate_only {
    std::mutex mutex;
    z_stream stream{};
    unsigned char chunk[128];
};
std::unique_ptr<Deflate_only> deflater;

void start_deflate(const benchmark::State&) {
    deflater = std::make_unique<Deflate_only>();
    deflateInit(&deflater->stream, Z_DEFAULT_COMPRESSION);
}

void end_deflate(const benchmark::State&) {
    deflateEnd(&deflater->stream);
    deflater.reset();
}

void BM_deflate_only(benchmark::State& state) {
    run_lines(state, [](const std::string& line) {
        const std::lock_guard lock(deflater->mutex);
        z_stream& stream = deflater->stream;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(line.data()));
        stream.avail_in = static_cast<uInt>(line.size());
        do {
            stream.next_out = deflater->chunk;
            stream.avail_out = sizeof deflater->chunk;
            deflate(&stream, Z_SYNC_FLUSH);
            benchmark::DoNotOptimize(deflater->chunk);
        } while (stream.avail_out == 0);
    });
}
BENCHMARK(BM_deflate_only)
    ->Setup(start_deflate)
    ->Teardown(end_deflate)
    ->Threads(1)
    ->Threads(2)
    ->UseRealTime();

// Plain lines, each handed to the system on its own.
std::FILE* plain_file = nullptr;

void open_plain(const benchmark::State&) {
    plain_file = std::fopen((scratch_folder() / "plain.log").c_str(), "wb");
    std::setvbuf(plain_file, nullptr, _IONBF, 0);
}

void close_plain(const benchmark::State&) {
    std::fclose(plain_file);
    fs::remove_all(scratch_folder());
}

void BM_unbuffered_fwrite(benchmark::State& state) {
    run_lines(state, [](const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), plain_file);
    });
}
BENCHMARK(BM_unbuffered_fwrite)
    ->Setup(open_plain)
    ->Teardown(close_plain)
    ->Threads(1)
    ->Threads(2)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
