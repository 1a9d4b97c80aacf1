// The launcher mediator's handler of a delivered launcher frame, on any message: from the
// header through the command's JSON body to the listeners. A fake transport delivers the
// message as the real one does, through its data signal, and takes the frames the mediator
// sends, so the handler is shown to keep answering every frame that asks for a
// reply, and a fake listener checks that commands reach it as the frame named them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "launcher_frame.h"
#include "mediator_pimpl.h"
#include "support/recording_pipe.h"
#include "zast_mediator.h"

namespace {

using velk_fuzz::Recording_pipe;

using omra_zast::zast_mediator::Frame_header;
using omra_zast::zast_mediator::frame_header_size;
using omra_zast::zast_mediator::IZAST_listener;
using omra_zast::zast_mediator::read_frame_header;
using omra_zast::zast_mediator::Zast_mediator;

class Checking_listener final : public IZAST_listener {
public:
    explicit Checking_listener(std::string expected_cmd) : expected_cmd_(std::move(expected_cmd)) {}

    bool on_com_cmd(const std::string& cmd, const std::string&, std::uint32_t) override {
        if (cmd != expected_cmd_)
            std::abort();
        return true;
    }

private:
    const std::string expected_cmd_;
};

bool asks_reply(const std::string& message) {
    if (message.size() < frame_header_size)
        return false;
    const Frame_header header = read_frame_header(message);
    return header.need_reply == 1 && header.body_size <= message.size() - frame_header_size;
}

void check_reply(const std::string& message, const Recording_pipe& pipe) {
    if (pipe.sent.empty())
        std::abort();
    const std::string& reply = pipe.sent.back();
    if (reply.size() < frame_header_size)
        std::abort();
    const Frame_header header = read_frame_header(reply);
    if (header.cmd != "sys_pa_reply_from" || header.msg_id != read_frame_header(message).msg_id)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string message(reinterpret_cast<const char*>(data), size);
    Zast_mediator::Pimpl mediator(0);
    const std::string cmd = size >= frame_header_size ? read_frame_header(message).cmd : "";
    mediator.add_listener(std::make_shared<Checking_listener>(cmd));

    const auto pipe = std::make_shared<Recording_pipe>();
    mediator.attach_pipe(pipe);
    pipe->data_signal().emit(pipe, message);

    if (asks_reply(message))
        check_reply(message, *pipe);
    return 0;
}
