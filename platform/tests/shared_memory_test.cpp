/*
 * Tests Shm_object and the helpers that remove POSIX shared memory names. Each test points
 * VELK_RUNTIME_DIR at a fresh temporary folder, so ipc_name gives it a namespace of its own, and
 * the fixture unlinks the fixed name when it ends. create_or_open returns 0 or an errno value, and
 * map hands out views checked against the object's current size and the allocation granularity.
 * Names can be removed at once, at this process's end, with the last process holding them, or for
 * each pid-named object whose process has ended. Children started with Forked_child act as other
 * users of a name.
 */
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "platform/runtime_dir.h"
#include "test_support.h"

namespace platform {
namespace {

using testing::Scoped_env;
using testing::Temp_dir;

constexpr char name[] = "LA{5A61C0DF-B322-41E3-9641-1B82F48C80F9}";

class SharedMemoryTest : public ::testing::Test {
protected:
    // The destructor body runs before the members are destroyed, so the override is still set when
    // ipc_name builds the name to unlink, even after an assertion ended the test early.
    ~SharedMemoryTest() override { ::shm_unlink(ipc_name(name).c_str()); }

    Temp_dir temp_;
    // Members are initialized in declaration order, so temp_ exists before its path is taken here.
    Scoped_env runtime_{"VELK_RUNTIME_DIR", temp_.path().string()};
    // Offsets passed to map must be multiples of this, and the tests also use it as the size of
    // one page.
    const std::size_t page_ = allocation_granularity();
};

TEST_F(SharedMemoryTest, TwoObjectsOfTheSameNameShareBytes) {
    Shm_object creator;
    ASSERT_EQ(creator.create_or_open(name, false, 100), 0);
    Shm_object opener;
    // Opening an existing object with size 0 takes it at the size it has.
    ASSERT_EQ(opener.create_or_open(name, true, 0), 0);

    auto* written = static_cast<char*>(creator.map(0, 100));
    auto* read = static_cast<char*>(opener.map(0, 100));
    ASSERT_NE(written, nullptr);
    ASSERT_NE(read, nullptr);
    // Bytes written through one view are read through the other with no copy between them.
    std::strcpy(written, "snapshot");
    EXPECT_STREQ(read, "snapshot");
    Shm_object::unmap(written, 100);
    Shm_object::unmap(read, 100);
}

TEST_F(SharedMemoryTest, CreatedPrivateAndNeverShrunk) {
    Shm_object big;
    ASSERT_EQ(big.create_or_open(name, false, 3 * page_), 0);
    Shm_object small;
    ASSERT_EQ(small.create_or_open(name, false, 10), 0);  // another creator counts as success

    struct stat status {};
    const std::string file = "/dev/shm" + ipc_name(name);
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The second, smaller create did not shrink the object: it is still three pages, and the last
    // page maps through the second handle.
    EXPECT_EQ(static_cast<std::size_t>(status.st_size), 3 * page_);
    void* last_page = small.map(2 * page_, page_);
    EXPECT_NE(last_page, nullptr);
    Shm_object::unmap(last_page, page_);
}

TEST_F(SharedMemoryTest, FailuresAreReported) {
    Shm_object object;
    // A name that does not exist gives ENOENT and leaves the object invalid.
    EXPECT_EQ(object.create_or_open(name, true, 0), ENOENT);
    EXPECT_FALSE(object.valid());

    ASSERT_EQ(object.create_or_open(name, false, page_), 0);
    EXPECT_TRUE(object.valid());
    // On an object that is already open, a create gives EEXIST, unlike a second object creating
    // the same name.
    EXPECT_EQ(object.create_or_open(name, false, page_), EEXIST);

    // On a one-page object, an offset off the granularity, one byte past the page, and one byte
    // starting at the page's end are all refused; after close nothing maps at all.
    EXPECT_EQ(object.map(1, 10), nullptr) << "offset not on the granularity";
    EXPECT_EQ(object.map(0, page_ + 1), nullptr) << "beyond the end";
    EXPECT_EQ(object.map(page_, 1), nullptr) << "beyond the end";
    object.close();
    EXPECT_FALSE(object.valid());
    EXPECT_EQ(object.map(0, 10), nullptr);
}

TEST_F(SharedMemoryTest, RemovingTheNameKeepsMappedViews) {
    Shm_object creator;
    ASSERT_EQ(creator.create_or_open(name, false, 100), 0);
    auto* view = static_cast<char*>(creator.map(0, 100));
    ASSERT_NE(view, nullptr);

    // Unlinking the name keeps the view usable, while a new open and a second removal both report
    // ENOENT.
    EXPECT_EQ(remove_shm_object(name), 0);
    std::strcpy(view, "still mapped");
    EXPECT_STREQ(view, "still mapped");
    Shm_object opener;
    EXPECT_EQ(opener.create_or_open(name, true, 0), ENOENT);
    EXPECT_EQ(remove_shm_object(name), ENOENT);
    Shm_object::unmap(view, 100);
}

TEST_F(SharedMemoryTest, NamesMarkedForTheProcessEndGoThenAndViewsStay) {
    Shm_object creator;
    ASSERT_EQ(creator.create_or_open(name, false, 100), 0);
    auto* view = static_cast<char*>(creator.map(0, 100));
    ASSERT_NE(view, nullptr);
    // This only marks the name; it stays openable until remove_shm_objects_marked_for_process_end
    // runs, which the test calls itself in place of ending.
    remove_shm_object_at_process_end(name);

    Shm_object opener;
    EXPECT_EQ(opener.create_or_open(name, true, 0), 0);  // still there while we run
    remove_shm_objects_marked_for_process_end();
    Shm_object late;
    EXPECT_EQ(late.create_or_open(name, true, 0), ENOENT);
    std::strcpy(view, "still mapped");
    EXPECT_STREQ(view, "still mapped");
    Shm_object::unmap(view, 100);
}

// True only when the name can be opened as an existing object.
bool exists(const std::string& name) {
    Shm_object object;
    return object.create_or_open(name, true, 0) == 0;
}

// A child that joins the object as a last-user name, tells so, and ends as `end` says: with
// the process-end removal, as the helper ends, or killed.
enum class Ending { normal, killed };

// Returns 1 if the child cannot create or open the object or mark it. A killed child reaches
// neither notify nor the process-end removal, so the name's fate then rests on the last-user hold
// alone.
int join_and_end(const char* object_name, Ending end, testing::Pipe_signal& joined) {
    Shm_object object;
    if (object.create_or_open(object_name, false, 100) != 0 ||
        !object.remove_name_with_last_user(object_name)) {
        return 1;
    }
    if (end == Ending::killed) {
        ::raise(SIGKILL);
    }
    joined.notify();
    remove_shm_objects_marked_for_process_end();
    return 0;
}

TEST_F(SharedMemoryTest, ALastUserNameGoesWithTheLastProcessThatHasIt) {
    for (const Ending end : {Ending::normal, Ending::killed}) {
        testing::Pipe_signal joined;
        Shm_object ours;
        ASSERT_EQ(ours.create_or_open(name, false, 100), 0);
        ASSERT_TRUE(ours.remove_name_with_last_user(name));
        // Marking twice from one process counts as one hold, so a single process end still removes
        // the name.
        EXPECT_TRUE(ours.remove_name_with_last_user(name)) << "asked twice, held once";

        testing::Forked_child other([&] { return join_and_end(name, end, joined); });
        // The child has joined and ended, normally or killed, and this process still holds the
        // name.
        other.wait();
        EXPECT_TRUE(exists(name)) << "this process still has it";
        ours.close();
        EXPECT_TRUE(exists(name)) << "the hold outlives the object";
        // Running this process's end removal makes it the last user to go, so the name disappears.
        remove_shm_objects_marked_for_process_end();
        EXPECT_FALSE(exists(name)) << "the last user has ended";
    }

    testing::Pipe_signal joined;
    testing::Forked_child alone([&] { return join_and_end(name, Ending::normal, joined); });
    EXPECT_EQ(alone.wait(), 0);
    EXPECT_FALSE(exists(name)) << "a process that was the only user removes it";
}

TEST(ShmPidName, OnlyHeadDigitsTailNamesAProcess) {
    const struct {
        const char* entry;
        std::optional<int> pid;
    } cases[] = {
        {"comm_center4242.1000", 4242},
        {"comm_center0042.1000", std::nullopt},
        {"comm_center0.1000", std::nullopt},
        {"comm_center-1.1000", std::nullopt},
        {"comm_center+1.1000", std::nullopt},
        {"comm_center99999999999.1000", std::nullopt},
        {"comm_center.1000", std::nullopt},
        {"comm_center42x.1000", std::nullopt},
        {"4242PLIM_Share_Mem.1000", std::nullopt},
    };
    // Only the prefix, decimal digits with no sign or leading zero, and the suffix make a pid:
    // "comm_center4242.1000" gives 4242, while zero, an overflowing number, extra characters or a
    // name not starting with the prefix give nullopt.
    for (const auto& c : cases)
        EXPECT_EQ(platform::pid_in_name(c.entry, "comm_center", ".1000"), c.pid) << c.entry;
}

TEST_F(SharedMemoryTest, PidNamesOfEndedProcessesAreRemovedAndNoOthers) {
    // The child ends at once and is reaped, so its pid names an ended process.
    testing::Forked_child ended([] { return 0; });
    const int ended_pid = ended.pid();
    ended.wait();
    testing::Pipe_signal may_end;
    testing::Forked_child running([&] { return may_end.await(10'000) ? 0 : 1; });
    // Names for the ended child, a running child and this process, plus three with no valid pid;
    // only the first may be removed.
    const auto named = [](int pid) { return "comm_center" + std::to_string(pid) + "X"; };
    const std::string names[] = {named(ended_pid), named(running.pid()), named(::getpid()),
                                 "comm_centerX",   "comm_center12a4X",   "comm_center00X"};
    for (const std::string& object_name : names) {
        Shm_object object;
        ASSERT_EQ(object.create_or_open(object_name, false, 10), 0) << object_name;
    }
    // The same name in another namespace belongs to another runtime directory.
    Temp_dir other_dir;
    // Runs work with the override switched to another folder, so ipc_name puts the same name in
    // another namespace.
    const auto in_other_namespace = [&](const auto& work) {
        Scoped_env other{"VELK_RUNTIME_DIR", other_dir.path().string()};
        return work();
    };
    ASSERT_EQ(in_other_namespace([&] {
                  Shm_object elsewhere;
                  return elsewhere.create_or_open(named(ended_pid), false, 10);
              }),
              0);

    // Exactly one object goes; the copy of that name in the other namespace is left, as checked
    // after.
    EXPECT_EQ(remove_shm_objects_of_ended_processes("comm_center", "X"), 1);
    EXPECT_FALSE(exists(named(ended_pid)));
    for (const std::string& object_name : std::span(names).subspan(1)) {
        EXPECT_TRUE(exists(object_name)) << object_name;
        remove_shm_object(object_name);
    }
    EXPECT_TRUE(in_other_namespace([&] { return exists(named(ended_pid)); }));
    in_other_namespace([&] { return remove_shm_object(named(ended_pid)); });
    may_end.notify();
}

// Puts an object under our name, as another process could before the helper starts.
bool plant(const std::string& ipc, mode_t mode, uid_t owner, off_t size) {
    // Creates exclusively at 0600, then sets the given mode, size and owner; fchown is tried only
    // when the owner is not this user.
    const int fd = ::shm_open(ipc.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    const bool planted = fd >= 0 && ::fchmod(fd, mode) == 0 && ::ftruncate(fd, size) == 0 &&
                         (owner == ::geteuid() || ::fchown(fd, owner, owner) == 0);
    ::close(fd);
    return planted;
}

TEST_F(SharedMemoryTest, AnObjectThatIsNotOursIsRefused) {
    const struct {
        const char* what;
        mode_t mode;
        uid_t owner;
    } cases[] = {
        {"readable by all", 0644, ::geteuid()},
        {"writable by all", 0666, ::geteuid()},
        {"not writable by us", 0400, ::geteuid()},
        {"another user's", 0600, 65534},
    };
    for (const auto& c : cases) {
        if (c.owner != ::geteuid() && ::geteuid() != 0) {
            continue;  // only root can give an object to someone else
        }
        ::shm_unlink(ipc_name(name).c_str());
        ASSERT_TRUE(plant(ipc_name(name), c.mode, c.owner, 2 * page_)) << c.what;
        for (const bool open_existing : {false, true}) {
            Shm_object object;
            // Both a create and an open of an existing object refuse the planted one with EACCES,
            // stay invalid and record a reason in refusal().
            EXPECT_EQ(object.create_or_open(name, open_existing, page_), EACCES) << c.what;
            EXPECT_FALSE(object.valid()) << c.what;
            EXPECT_FALSE(object.refusal().empty()) << c.what;
        }
    }
}

TEST_F(SharedMemoryTest, AShrunkenObjectIsNeverMappedBeyondItsEnd) {
    // A 10-byte object of ours opens without refusal, but a one-page map would run past its end.
    ASSERT_TRUE(plant(ipc_name(name), 0600, ::geteuid(), 10));
    Shm_object reader;
    ASSERT_EQ(reader.create_or_open(name, true, 0), 0);
    EXPECT_TRUE(reader.refusal().empty());
    EXPECT_EQ(reader.map(0, page_), nullptr);

    Shm_object creator;
    // Creating with one page grows the object back, after which the reader's earlier handle maps
    // the page; the volatile write touches its last byte so the access really happens.
    ASSERT_EQ(creator.create_or_open(name, false, page_), 0);  // grows it back
    void* view = reader.map(0, page_);
    ASSERT_NE(view, nullptr);
    static_cast<volatile char*>(view)[page_ - 1] = 'x';
    Shm_object::unmap(view, page_);
}

}  // namespace
}  // namespace platform
