/*
 * Plays Step values through std::visit with a visitor whose overloads act on the session and
 * return whether to go on. Only a wait that times out returns false, and play_scenario stops at
 * the first false. A failed send is logged and the scenario continues.
 */
#include "scenario_player.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace launcher_sim {
namespace {

class Step_runner {
public:
    explicit Step_runner(Launcher_session& session) : session_(session) {}

    bool operator()(const Send_step& step) const {
        // Designated initializers must follow Frame's member order; header_size is left at its
        // default of 108. A msg_id given in the step is used as it stands, even when repeated.
        Frame frame{.need_reply = step.need_reply ? 1u : 0u,
                    .msg_id = step.msg_id ? *step.msg_id : session_.next_msg_id(),
                    .param = step.param,
                    .cmd = step.cmd,
                    .body = step.body,
                    .body_size_override = {}};
        if (!session_.send(frame))
            session_.note("send " + step.cmd + " failed: no pipe");
        return true;
    }

    bool operator()(const Wait_step& step) const {
        if (session_.wait_for(step.cmd, step.timeout))
            return true;
        session_.note("timeout waiting for " + step.cmd + " (" +
                      std::to_string(step.timeout.count()) + " ms)");
        return false;
    }

    bool operator()(const Sleep_step& step) const {
        session_.pass_time(step.duration);
        return true;
    }

    bool operator()(const Break_step&) const {
        session_.break_pipe();
        return true;
    }

    // Destructors would kill the helper, which is exactly what this step must not do.
    [[noreturn]] bool operator()(const Exit_step& step) const {
        session_.note(step.abrupt ? "launcher killed" : "launcher exits");
        // _exit and SIGKILL both skip the flushing of stdio buffers, so without these flushes the
        // last logged lines could be lost.
        std::cout.flush();
        std::fflush(nullptr);
        if (step.abrupt)
            ::kill(::getpid(), SIGKILL);
        ::_exit(0);
    }

private:
    Launcher_session& session_;
};

}  // namespace

bool play_scenario(Launcher_session& session, const std::vector<Step>& steps) {
    const Step_runner runner(session);
    for (const Step& step : steps) {
        // No steps after a failed wait are played.
        if (!std::visit(runner, step))
            return false;
    }
    return true;
}

}  // namespace launcher_sim
