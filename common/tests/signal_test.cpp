/*
 * Tests for base::signal<int>. A fixture holds two Listener objects that append strings such as
 * "a.first7" to a shared Calls vector, so each test compares the exact order of calls after emit.
 * The tests cover connection order, a slot connected twice, and the disconnect function that
 * connect returns. They also cover slots that disconnect or connect others while an emission is
 * running, and calling a disconnect function after its signal is gone.
 */
#include "pipe/signal.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace base {
namespace {

using Calls = std::vector<std::string>;

// A slot owner that notes each call, and can connect or disconnect slots from inside a call.
class Listener {
public:
    Listener(std::string name, Calls& calls) : name_(std::move(name)), calls_(calls) {}

    void first(int value) { calls_.push_back(name_ + ".first" + std::to_string(value)); }
    void second(int value) { calls_.push_back(name_ + ".second" + std::to_string(value)); }
    // After recording the call, acting runs act_on_call when one is set; that is how tests
    // disconnect or connect slots in the middle of an emission.
    void acting(int value) {
        calls_.push_back(name_ + ".acting" + std::to_string(value));
        if (act_on_call) {
            act_on_call();
        }
    }

    std::function<void()> act_on_call;

private:
    std::string name_;
    Calls& calls_;
};

class Signal : public ::testing::Test {
protected:
    Calls calls_;
    // Members are built in declaration order, so calls_ already exists when a_ and b_ bind their
    // reference to it.
    Listener a_{"a", calls_};
    Listener b_{"b", calls_};
    signal<int> signal_;
};

TEST_F(Signal, CallsSlotsInConnectionOrderWithTheArguments) {
    signal_.connect(&b_, &Listener::second);
    signal_.connect(&a_, &Listener::first);
    signal_.connect(&a_, &Listener::second);
    signal_.emit(7);
    EXPECT_EQ(calls_, (Calls{"b.second7", "a.first7", "a.second7"}));
}

TEST_F(Signal, SameSlotConnectedTwiceIsCalledOnce) {
    signal_.connect(&a_, &Listener::first);
    signal_.connect(&a_, &Listener::first);
    signal_.emit(1);
    EXPECT_EQ(calls_, (Calls{"a.first1"}));
}

TEST_F(Signal, DisconnectedSlotIsNotCalledAndReconnectingPutsItLast) {
    const auto disconnect_a = signal_.connect(&a_, &Listener::first);
    signal_.connect(&b_, &Listener::first);
    disconnect_a();
    signal_.emit(1);
    signal_.connect(&a_, &Listener::first);
    signal_.emit(2);
    EXPECT_EQ(calls_, (Calls{"b.first1", "b.first2", "a.first2"}));
}

TEST_F(Signal, SlotMayDisconnectItselfOrALaterSlotWhileCalled) {
    // Trace of emit(1): a.acting disconnects itself, then b.acting disconnects a.second, which was
    // connected fourth, before its turn, and b.first runs; emit(2) then reaches only b.acting and
    // b.first.
    a_.act_on_call = signal_.connect(&a_, &Listener::acting);
    signal_.connect(&b_, &Listener::acting);
    signal_.connect(&b_, &Listener::first);
    b_.act_on_call = signal_.connect(&a_, &Listener::second);
    signal_.emit(1);
    signal_.emit(2);
    // a.second was disconnected by b before its turn in the first emission.
    EXPECT_EQ(calls_, (Calls{"a.acting1", "b.acting1", "b.first1", "b.acting2",
                             "b.first2"}));
}

// Enough slots connected from inside a call that a list moving its entries when it grows would
// move the one being called.
TEST_F(Signal, SlotsConnectedWhileEmittingWaitForTheNextEmission) {
    // A deque is used because emplace_back on a deque keeps references to existing elements valid,
    // so each pointer passed to connect stays good through 100 insertions.
    std::deque<Listener> late;
    a_.act_on_call = [&] {
        for (int i = 0; i < 100; ++i) {
            signal_.connect(&late.emplace_back("late" + std::to_string(i), calls_),
                            &Listener::first);
        }
    };
    signal_.connect(&a_, &Listener::acting);
    signal_.connect(&b_, &Listener::first);
    signal_.emit(1);
    EXPECT_EQ(calls_, (Calls{"a.acting1", "b.first1"}));
    a_.act_on_call = nullptr;
    calls_.clear();
    signal_.emit(2);
    // There are 102 calls: a.acting2, b.first2 and the 100 late slots, which follow b because they
    // were connected after it.
    ASSERT_EQ(calls_.size(), 102u);
    EXPECT_EQ(calls_[2], "late0.first2");
    EXPECT_EQ(calls_.back(), "late99.first2");
}

TEST_F(Signal, DisconnectingAfterTheSignalIsGoneDoesNothing) {
    std::function<void()> disconnect;
    {
        signal<int> short_lived;
        disconnect = short_lived.connect(&a_, &Listener::first);
    }
    // This runs after short_lived is destroyed; the test passes as long as the call returns
    // without crashing.
    disconnect();
    SUCCEED();
}

}  // namespace
}  // namespace base
