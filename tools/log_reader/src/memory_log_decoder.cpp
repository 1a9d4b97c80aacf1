#include "memory_log_decoder.h"

#include <algorithm>
#include <string>
#include <vector>

#include "segment_key.h"

namespace log_reader {

namespace {

using base::tea_block_size;

constexpr std::uint8_t ring_filler = 0x20;

// Ring blocks that hold no line: the filler of a wrapped ring and never-written space.
bool is_unwritten(std::span<const std::uint8_t> block) {
    return std::all_of(block.begin(), block.end(), [&](std::uint8_t b) { return b == block[0]; }) &&
           (block[0] == ring_filler || block[0] == 0);
}

std::string decipher_ring(std::span<const std::uint8_t> ring, const base::Tea_key& key) {
    std::string plain;
    plain.reserve(ring.size());
    std::array<std::uint8_t, tea_block_size> block;
    for (std::size_t at = 0; at + tea_block_size <= ring.size(); at += tea_block_size) {
        const auto cipher = ring.subspan(at, tea_block_size);
        if (is_unwritten(cipher))
            continue;
        std::copy(cipher.begin(), cipher.end(), block.begin());
        base::tea16_decipher(block, key);
        plain.append(block.begin(), block.end());
    }
    return plain;
}

// A ring file that has wrapped ends with the filler. The line written just before the wrap
// then begins in front of the filler and ends, with the bytes that the carry-over held, at
// the start of the ring: those bytes go back to the end of their line.
void join_line_cut_by_the_wrap(std::span<const std::uint8_t> ring, std::string& plain) {
    if (ring.size() < tea_block_size ||
        !std::all_of(ring.end() - tea_block_size, ring.end(),
                     [](std::uint8_t b) { return b == ring_filler; }))
        return;
    const std::size_t carried = plain.find('\n');
    if (carried < tea_block_size)
        std::rotate(plain.begin(), plain.begin() + static_cast<long>(carried), plain.end());
}

// A ring file keeps its newest lines in front of the older ones, which begin where the times
// step back to the oldest of all; a DumpToFile copy is in time order already. Lines of other
// threads may be a little out of order, which the sort by time mends.
void put_in_time_order(std::vector<Log_entry>& lines) {
    const auto later = [](const Log_entry& a, const Log_entry& b) {
        return a.header->time > b.header->time;
    };
    auto oldest_after_step = lines.end();
    for (auto line = lines.begin(); line != lines.end() && std::next(line) != lines.end(); ++line) {
        if (later(*line, *(line + 1)) &&
            (oldest_after_step == lines.end() ||
             (line + 1)->header->time < oldest_after_step->header->time))
            oldest_after_step = line + 1;
    }
    if (oldest_after_step != lines.end())
        std::rotate(lines.begin(), oldest_after_step, lines.end());
    std::stable_sort(lines.begin(), lines.end(),
                     [&](const Log_entry& a, const Log_entry& b) { return later(b, a); });
}

}  // namespace

void read_memory_log(const base::Log_header& header,
                     std::span<const std::uint8_t> file,
                     const base::Ec_key* private_key,
                     const Decoder_handlers& handlers) {
    std::span<const std::uint8_t> ring = file.subspan(base::log_header_size);
    const auto end = base::Log_end{header.created}.to_bytes();
    if (ring.size() >= end.size() &&
        std::equal(end.begin(), end.end(), ring.end() - static_cast<long>(end.size())))
        ring = ring.first(ring.size() - end.size());
    else
        handlers.problem({Log_problem::Kind::ends_early, file.size(),
                          "the file ends early: no end record; every whole line is shown"});

    std::string plain;
    if (header.encrypt) {
        if (private_key == nullptr) {
            handlers.problem({Log_problem::Kind::needs_key, 0,
                              "the log is enciphered: give the private key of its reader"});
            return;
        }
        const auto key = segment_key(header, *private_key);
        if (!key) {
            handlers.problem(
                {Log_problem::Kind::damaged, 0, "the log header holds no usable writer key"});
            return;
        }
        plain = decipher_ring(ring, *key);
        join_line_cut_by_the_wrap(ring, plain);
    } else {
        plain.assign(ring.begin(), ring.end());
    }
    std::erase(plain, '\0');

    std::vector<Log_entry> lines = split_entries(plain);
    std::erase_if(lines, [](const Log_entry& entry) { return !entry.header; });
    if (lines.empty() && !plain.empty() && header.encrypt) {
        handlers.problem({Log_problem::Kind::wrong_key, base::log_header_size,
                          "no line deciphers with this key"});
        return;
    }
    put_in_time_order(lines);
    for (auto& line : lines)
        handlers.entry(std::move(line));
}

}  // namespace log_reader
