#include "platform/thread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace platform {
namespace {

TEST(Thread, IdsAreTheKernelsThreadIds) {
    EXPECT_EQ(current_thread_id(), ::getpid());  // the main thread's id is the process id
    Thread_id other = 0;
    std::thread([&] { other = current_thread_id(); }).join();
    EXPECT_NE(other, current_thread_id());
    EXPECT_GT(other, 0);
}

}  // namespace
}  // namespace platform
