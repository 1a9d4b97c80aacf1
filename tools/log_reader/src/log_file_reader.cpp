/*
 * Reads a helper log and hands its entries and problems to Decoder_handlers. The log header
 * decides between the memory-log decoder and the text decoder. read_settled takes a stable
 * snapshot of a file a writer may be rewriting, and Collector gathers handler output into a
 * Read_result. Following keeps one Text_log_decoder fed with settled new bytes, and a Follower
 * shows each entry once, previewed tail included.
 */
#include "log_file_reader.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <thread>

#include "logging/log_records.h"
#include "logging/tea.h"
#include "memory_log_decoder.h"
#include "text_log_decoder.h"

namespace log_reader {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// A text log is compressed, or, when written in clear, opens with its byte-order mark; a
// memory log is neither.
bool is_text_log(const base::Log_header& header, std::span<const std::uint8_t> file) {
    if (header.compress)
        return true;
    // An enciphered, uncompressed file is never a text log here, so it goes to the memory-log
    // decoder.
    const auto data = file.subspan(base::log_header_size);
    return !header.encrypt && data.size() >= byte_order_mark.size() &&
           std::equal(byte_order_mark.begin(), byte_order_mark.end(), data.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

void read_text_log(std::span<const std::uint8_t> file,
                   const base::Ec_key* private_key,
                   const Decoder_handlers& handlers) {
    Text_log_decoder decoder(private_key, handlers);
    decoder.feed(file);
    decoder.finish();
}

void read_range(std::ifstream& in, std::uint64_t offset, std::span<std::uint8_t> into) {
    // Clearing first lets seekg work after an earlier read stopped at the end of the file and set
    // eofbit or failbit.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(into.data()), static_cast<std::streamsize>(into.size()));
}

// The bytes from `offset` to the end. A writer still running overwrites its last block with
// each line, so a read that a line was written during may hold a block that never was: that
// block is read again until no line came meanwhile.
std::vector<std::uint8_t> read_settled(std::ifstream& in,
                                       const std::filesystem::path& path,
                                       std::uint64_t offset) {
    constexpr int attempts = 100;
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    // Nothing is read when the size cannot be taken or nothing lies past `offset`.
    std::vector<std::uint8_t> bytes(!error && size > offset ? size - offset : 0);
    read_range(in, offset, bytes);
    // gcount trims the buffer when the file held fewer bytes than its size said.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    // The last tea_block_size bytes, or all of them when fewer were read, are the only part
    // re-read.
    const std::size_t last_block = bytes.size() - std::min(bytes.size(), base::tea_block_size);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const auto now = std::filesystem::file_size(path, error);
        // Stops once the size equals the one last seen, or after 100 tries; bytes past the first
        // size are left to the next call.
        if (error || now == size)
            break;
        size = now;
        read_range(in, offset + last_block, std::span(bytes).subspan(last_block));
    }
    return bytes;
}

std::optional<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return read_settled(in, path, 0);
}

void report_unreadable(const Decoder_handlers& handlers) {
    handlers.problem({Log_problem::Kind::not_a_log, 0, "the file cannot be read"});
}

// Collects what the handlers it gives out receive.
struct Collector {
    Read_result result;

    Decoder_handlers handlers() {
        return {[this](Log_entry entry) { result.entries.push_back(std::move(entry)); },
                [this](Log_problem problem) { result.problems.push_back(std::move(problem)); }};
    }
};

// What a follower has read of the file: the decoder keeps what will not change, a copy of it
// reads the last block as it stands, and entries are shown once however often they are read.
class Follower {
public:
    // decoder_ is declared last, so handlers_ and the counters exist before it can call show; the
    // caller's handlers must outlive the Follower.
    Follower(const base::Ec_key* private_key, const Decoder_handlers& handlers)
        : handlers_(handlers),
          decoder_(
              private_key,
              {[this](Log_entry entry) { show(given_, std::move(entry)); }, handlers.problem}) {}

    Text_log_decoder& decoder() { return decoder_; }

    void show_tail() {
        std::size_t given = given_;
        // The copy counts from its own copy of given_, so previewed entries raise shown_ but not
        // given_; its problems are dropped.
        Text_log_decoder preview(decoder_, {[&](Log_entry entry) { show(given, std::move(entry)); },
                                            [](Log_problem) {}});
        preview.read_tail();
    }

private:
    void show(std::size_t& given, Log_entry entry) {
        // Entries arrive in the same order each time, so a position below shown_ was already
        // shown. Example: 3 given and a 2-entry preview make shown_ 5; the decoder's later entries
        // 4 and 5 are skipped and entry 6 is shown.
        if (given++ < shown_)
            return;
        ++shown_;
        handlers_.entry(std::move(entry));
    }

    const Decoder_handlers& handlers_;
    std::size_t given_ = 0;
    std::size_t shown_ = 0;
    Text_log_decoder decoder_;
};

}  // namespace

// A file whose header does not parse goes to the text decoder, as does a compressed or
// byte-order-marked one.
void read_log(std::span<const std::uint8_t> file,
              const base::Ec_key* private_key,
              const Decoder_handlers& handlers) {
    const auto header = base::Log_header::parse(file);
    if (header && !is_text_log(*header, file))
        read_memory_log(*header, file, private_key, handlers);
    else
        read_text_log(file, private_key, handlers);
}

void read_log_file(const std::filesystem::path& path,
                   const base::Ec_key* private_key,
                   const Decoder_handlers& handlers) {
    const auto file = read_whole_file(path);
    if (!file) {
        report_unreadable(handlers);
        return;
    }
    read_log(*file, private_key, handlers);
}

bool Read_result::has_error() const {
    return std::any_of(problems.begin(), problems.end(), is_error);
}

bool Read_result::ends_early() const {
    return std::any_of(problems.begin(), problems.end(), [](const Log_problem& problem) {
        return problem.kind == Log_problem::Kind::ends_early;
    });
}

Read_result read_log(std::span<const std::uint8_t> file, const base::Ec_key* private_key) {
    Collector collector;
    read_log(file, private_key, collector.handlers());
    return collector.result;
}

Read_result read_log_file(const std::filesystem::path& path, const base::Ec_key* private_key) {
    Collector collector;
    read_log_file(path, private_key, collector.handlers());
    return collector.result;
}

void follow_log_file(const std::filesystem::path& path,
                     const base::Ec_key* private_key,
                     const Decoder_handlers& handlers,
                     const std::function<bool()>& keep_going,
                     std::chrono::milliseconds poll_interval) {
    std::ifstream in(path, std::ios::binary);
    // Read even when opening failed, which gives no bytes; an unopened file or a memory log is
    // then read once instead.
    const std::vector<std::uint8_t> start = read_settled(in, path, 0);
    const auto header = base::Log_header::parse(start);
    if (!in.is_open() || (header && !is_text_log(*header, start))) {
        read_log_file(path, private_key, handlers);
        return;
    }
    Follower follower(private_key, handlers);
    follower.decoder().feed(start);
    // size holds the byte count last read, so the first poll that sees another file size reads
    // again.
    for (std::uint64_t size = start.size();;) {
        Text_log_decoder& decoder = follower.decoder();
        if (decoder.closed() || decoder.stopped())
            return;
        // Before each wait the last block is previewed as it stands, so its lines appear without
        // further writes.
        follower.show_tail();
        for (;;) {
            // keep_going is asked before each sleep, so false ends the follow without another
            // read.
            if (!keep_going())
                return;
            std::this_thread::sleep_for(poll_interval);
            std::error_code error;
            const auto now = std::filesystem::file_size(path, error);
            // Any change of size, shrinking too, starts a new read; a failed size query just waits
            // again.
            if (!error && now != size) {
                size = now;
                break;
            }
        }
        // The decoder's unread bytes are replaced by the bytes from its unread offset as they
        // stand now, so a rewritten last block is decoded as it now reads.
        decoder.replace_unread(read_settled(in, path, decoder.unread_offset()));
    }
}

}  // namespace log_reader
