/*
 * Recording_listener records each listener callback as a text line, in call order, so tests can
 * compare the exact sequence. take hands back everything recorded since the last take and starts a
 * fresh list.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "zast_mediator/izast_listener.h"

namespace zast_mediator_test {

// Writes down every call as one line: the operation's name and its arguments.
class Recording_listener : public omra_zast::zast_mediator::IZAST_listener {
public:
    std::vector<std::string> calls;

    bool on_game_start(std::uint32_t pid) override {
        return add("on_game_start " + std::to_string(pid));
    }
    bool on_game_end(std::uint32_t pid) override {
        return add("on_game_end " + std::to_string(pid));
    }
    bool on_zone_change(std::uint32_t zone) override {
        return add("on_zone_change " + std::to_string(zone));
    }
    bool on_set_userinfo(std::int64_t lumora_id,
                         int login_type,
                         const std::string& account_id,
                         std::uint32_t zone_id,
                         const std::string& game_path,
                         std::uint32_t game_id) override {
        // Arguments are joined with single spaces, so an empty account id or game path shows as
        // two spaces in a row.
        return add("on_set_userinfo " + std::to_string(lumora_id) + " " +
                   std::to_string(login_type) + " " + account_id + " " + std::to_string(zone_id) +
                   " " + game_path + " " + std::to_string(game_id));
    }
    bool on_update_begin() override { return add("on_update_begin"); }
    bool on_update_end(int result) override {
        return add("on_update_end " + std::to_string(result));
    }
    bool on_parent_exit() override { return add("on_parent_exit"); }
    bool on_com_cmd(const std::string& cmd, const std::string& body, std::uint32_t param) override {
        return add("on_com_cmd " + cmd + " " + body + " " + std::to_string(param));
    }
    bool on_plugin_ready() override { return add("on_plugin_ready"); }

    // The list is left empty, so the next take only sees calls made after this one.
    std::vector<std::string> take() { return std::exchange(calls, {}); }

private:
    // Every callback reports success.
    bool add(std::string call) {
        calls.push_back(std::move(call));
        return true;
    }
};

}  // namespace zast_mediator_test
