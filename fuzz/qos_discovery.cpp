// A protocol handle's reading of daemon answers: the discovery answer that names its daemon and
// the answers that settle daemons, from raw datagrams.
#include <cstddef>
#include <cstdint>
#include <span>

#include "connd_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> datagram(data, size);
    // Seeds carry Seq 1 and name 127.0.0.1, so the matching path is reached as well.
    const mrep::Discovery_reading reading = mrep::read_discovery_answer(datagram, 1, "127.0.0.1");
    mrep::Connd_desc daemon = reading.daemon;
    if (const auto answer = mrep::read_settling_answer(datagram))
        mrep::take_settling_answer(*answer, daemon);
    return 0;
}
