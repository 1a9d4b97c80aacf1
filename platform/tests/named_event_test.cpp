/*
 * Tests Named_event, an auto-reset event that another process can set by name through
 * set_existing_named_event. The fixture points the runtime directory variable at a temporary
 * directory, and a forked child sets the event to show that the name works across processes.
 */
#include "platform/named_event.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/stat.h>

#include "platform/runtime_dir.h"
#include "test_support.h"

namespace platform {
namespace {

using testing::Forked_child;
using testing::Scoped_env;
using testing::Temp_dir;

constexpr std::uint32_t generous_ms = 10'000;
constexpr char name[] = "OMRA-ZAST-31F73356-9B60-ABCD-9FF0-F27E3A9BBEC2";

class NamedEventTest : public ::testing::Test {
protected:
    Temp_dir temp_;
    // Gives the test its own namespace of IPC names.
    Scoped_env runtime_{"VELK_RUNTIME_DIR", temp_.path().string()};
};

TEST_F(NamedEventTest, SetFromAnotherProcessWakesTheWaiter) {
    Named_event event(name);
    ASSERT_TRUE(event.valid());
    Forked_child setter([] { return set_existing_named_event(name) ? 0 : 1; });
    EXPECT_TRUE(event.wait(generous_ms));
    EXPECT_EQ(setter.wait(), 0);
}

TEST_F(NamedEventTest, WaitTimesOutWhenNotSet) {
    Named_event event(name);
    EXPECT_FALSE(event.wait(30));
}

TEST_F(NamedEventTest, SeveralSetsWakeOnceAsAnAutoResetEvent) {
    Named_event event(name);
    // Two sets before any wait give a single successful wait, not one per set.
    ASSERT_TRUE(set_existing_named_event(name));
    ASSERT_TRUE(set_existing_named_event(name));
    EXPECT_TRUE(event.wait(generous_ms));
    EXPECT_FALSE(event.wait(30));
}

TEST_F(NamedEventTest, SetFailsWithoutACreator) {
    EXPECT_FALSE(set_existing_named_event(name));
    { Named_event event(name); }
    // Destroying the creator removes the name, so setting it fails just as it did before the event
    // existed.
    EXPECT_FALSE(set_existing_named_event(name));  // the creator took the name away again
}

TEST_F(NamedEventTest, AnEventThatIsNotOursIsNotJoined) {
    const std::string ipc = ipc_name(name);
    // A semaphore created first under the same IPC name and then made world-writable through its
    // /dev/shm file must be refused; once it is unlinked, a new event is valid.
    sem_t* planted = ::sem_open(ipc.c_str(), O_CREAT | O_EXCL, 0600, 0);
    ASSERT_NE(planted, SEM_FAILED);
    ::sem_close(planted);
    ASSERT_EQ(::chmod(("/dev/shm/sem." + ipc.substr(1)).c_str(), 0666), 0);

    const Named_event event(name);
    EXPECT_FALSE(event.valid());
    ::sem_unlink(ipc.c_str());
    EXPECT_TRUE(Named_event(name).valid());
}

}  // namespace
}  // namespace platform
