// The log reader on any file: text logs and memory logs come from players' machines, and the
// support engineer reads whatever arrives. The file is read whole, then once more as a log
// that grows, fed in pieces of a size taken from its first byte, as the follow mode reads.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "key_file.h"
#include "log_file_reader.h"
#include "text_log_decoder.h"

namespace {

// The private key of the seed logs.
const base::Ec_key& reader_key() {
    static const base::Ec_key key = [] {
        std::string error;
        std::optional<base::Ec_key> loaded = log_reader::load_private_key(VELK_FUZZ_LOG_KEY, error);
        if (!loaded)
            std::abort();
        return std::move(*loaded);
    }();
    return key;
}

void read_in_pieces(std::span<const std::uint8_t> file) {
    if (file.empty())
        return;
    const std::size_t piece = std::size_t{file[0]} + 1;
    log_reader::Text_log_decoder decoder(&reader_key(), {[](auto) {}, [](auto) {}});
    for (std::size_t at = 0; at < file.size() && !decoder.stopped(); at += piece)
        decoder.feed(file.subspan(at, std::min(piece, file.size() - at)));
    decoder.read_tail();
    decoder.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    log_reader::read_log(file, &reader_key());
    read_in_pieces(file);
    return 0;
}
