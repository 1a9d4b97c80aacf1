/*
 * Runs each parsed step against the helper connection. play hands the step variant to std::visit
 * with the player itself as the visitor, so each operator() handles one kind of step. Steps that
 * talk go through send, which logs the message and sends it. Waits and sleeps poll receive_one in
 * slices of at most 50 ms, and receive_one logs and decodes each arrival. The closed_ flag, set by
 * either path when the pipe fails, makes any later wait or sleep end at once with failed.
 */
#include "game_player.h"

#include <unistd.h>

#include <algorithm>

#include "login_mgr/mask_ticket.h"
#include "screenshot.h"

namespace game_sim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int screenshot_width = 1920;
constexpr int screenshot_height = 1080;
// The upper bound of each receive call, so a sleep or wait rechecks its deadline and closed_ at
// least this often.
constexpr std::chrono::milliseconds receive_slice{50};

std::string name_of(Command_id id) {
    return command_name(static_cast<std::int32_t>(id));
}

}  // namespace

Game_player::Game_player(seqpacket::Connection& connection,
                         std::ostream& out,
                         std::filesystem::path image_dir)
    : connection_(connection), out_(out), image_dir_(std::move(image_dir)) {}

Game_player::Outcome Game_player::play(const Step& step) {
    return std::visit(*this, step);
}

Game_player::Outcome Game_player::operator()(const Ask_ticket& step) {
    if (send(encode_req_login_ticket(), "") == Outcome::failed)
        return Outcome::failed;
    // Messages other than the ticket reply that arrive in the meantime are logged and dropped.
    return wait_for(Command_id::rsp_login_ticket, step.timeout) ? Outcome::next : Outcome::failed;
}

Game_player::Outcome Game_player::operator()(const Open_link& step) {
    return send(encode_browser_link(step.url), " url=" + step.url);
}

Game_player::Outcome Game_player::operator()(const Send_test& step) {
    return send(encode_test_msg(step.value), " value=" + std::to_string(step.value));
}

Game_player::Outcome Game_player::operator()(const Announce_screenshot& step) {
    // Files are named game_sim_<pid>_<n>.jpg, with n counting from 1 per player, so two simulators
    // writing to one folder do not overwrite each other's files. The path is made absolute so the
    // announced path does not depend on this process's working directory.
    const std::filesystem::path image =
        std::filesystem::absolute(image_dir_ / ("game_sim_" + std::to_string(::getpid()) + "_" +
                                                std::to_string(++screenshots_) + ".jpg"));
    Screenshot_announcement announcement{
        image.u16string(), step.mode_code, step.map_code, step.hero_code, {},
        step.caption,      step.kill_count};
    // The MD5 is only known once the file has been written, so it is filled in after the rest of
    // the announcement.
    announcement.image_md5 = write_screenshot(image, screenshot_width, screenshot_height);
    return send(encode_snapshot_info(announcement),
                " image=" + image.string() + " md5=" + announcement.image_md5 + " mode=" +
                    step.mode_code + " map=" + step.map_code + " hero=" + step.hero_code +
                    " caption=" + step.caption + " kill_count=" + std::to_string(step.kill_count));
}

Game_player::Outcome Game_player::operator()(const Wait_setting& step) {
    return wait_for(Command_id::setting_changed, step.timeout) ? Outcome::next : Outcome::failed;
}

Game_player::Outcome Game_player::operator()(const Sleep& step) {
    const auto deadline = Clock::now() + step.duration;
    // Keeps receiving while sleeping so that messages from the helper are still logged and a
    // closed pipe is noticed; the last slice is shortened to the time left.
    while (!closed_ && Clock::now() < deadline)
        receive_one(std::min<std::chrono::milliseconds>(
            receive_slice,
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())));
    return closed_ ? Outcome::failed : Outcome::next;
}

Game_player::Outcome Game_player::operator()(const Exit&) {
    return Outcome::exit;
}

Game_player::Outcome Game_player::send(const std::string& payload, const std::string& details) {
    // Reads the id back from the payload itself, so the log line names the command that is
    // actually sent.
    const auto id = decode(payload).command_id;
    out_ << "send " << command_name(id) << " size=" << payload.size() << details << std::endl;
    if (connection_.send_message(payload))
        return Outcome::next;
    out_ << "pipe closed by the helper" << std::endl;
    // Marks the pipe as closed so that later waits and sleeps stop at once.
    closed_ = true;
    return Outcome::failed;
}

std::optional<Decoded> Game_player::wait_for(Command_id wanted, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!closed_ && Clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Each pass waits for 50 ms or the time left, whichever is less. A message with any other
        // id is logged by receive_one and dropped.
        const auto received = receive_one(std::min(left, receive_slice));
        if (received && received->command_id == static_cast<std::int32_t>(wanted))
            return received;
    }
    // A closed pipe has already been reported by receive_one or send, so only a real timeout is
    // printed here.
    if (!closed_)
        out_ << "timeout waiting for " << name_of(wanted) << " (" << timeout.count() << " ms)"
             << std::endl;
    return std::nullopt;
}

std::optional<Decoded> Game_player::receive_one(std::chrono::milliseconds timeout) {
    const auto received = connection_.receive_message(timeout);
    switch (received.status) {
        case seqpacket::Connection::Receive_status::timeout:
            return std::nullopt;
        case seqpacket::Connection::Receive_status::closed:
            out_ << "pipe closed by the helper" << std::endl;
            closed_ = true;
            return std::nullopt;
        // A malformed frame is logged but does not close the pipe, so the caller keeps receiving.
        case seqpacket::Connection::Receive_status::malformed:
            out_ << "recv malformed frame" << std::endl;
            return std::nullopt;
        case seqpacket::Connection::Receive_status::message:
            break;
    }
    const Decoded decoded = decode(received.payload);
    out_ << "recv " << command_name(decoded.command_id) << " size=" << received.payload.size();
    if (decoded.command_id == static_cast<std::int32_t>(Command_id::rsp_login_ticket))
        out_ << " header=" << omra_zast::login_mgr::mask_ticket(decoded.ticket_header);
    out_ << std::endl;
    return decoded;
}

}  // namespace game_sim
