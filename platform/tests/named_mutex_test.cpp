/*
 * Tests Named_mutex, a lock shared between processes and backed by a lock file in the runtime
 * directory. Holders run in forked children and report through Pipe_signal, so the parent can
 * check that another process's hold makes try_lock fail and that the lock is freed when that
 * process ends or is killed. Other tests check that the lock file has mode 0600, and that an
 * unusable runtime directory or a planted lock file makes the mutex invalid and try_lock throw
 * Named_mutex_error.
 */
#include "platform/named_mutex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/runtime_dir.h"
#include "test_support.h"

namespace platform {
namespace {

using testing::Forked_child;
using testing::Pipe_signal;
using testing::Scoped_env;
using testing::Temp_dir;

constexpr int generous_ms = 10'000;
constexpr char name[] = "velk_helper{1AEB49BD-1ABD-4EC0-8410-518E32B409AB}";

class NamedMutexTest : public ::testing::Test {
protected:
    Temp_dir temp_;
    Scoped_env runtime_{"VELK_RUNTIME_DIR", temp_.path().string()};
};

TEST_F(NamedMutexTest, HeldByAnotherProcessUntilItEnds) {
    Pipe_signal locked;
    Pipe_signal may_end;
    Forked_child holder([&] {
        Named_mutex mutex(name);
        if (!mutex.try_lock()) {
            return 1;
        }
        locked.notify();
        // may_end keeps the child holding the lock until the parent has seen its own try_lock
        // fail.
        may_end.await(generous_ms);
        return 0;
    });
    ASSERT_TRUE(locked.await(generous_ms));

    Named_mutex second(name);
    ASSERT_TRUE(second.valid());
    EXPECT_FALSE(second.try_lock());

    may_end.notify();
    ASSERT_EQ(holder.wait(), 0);
    // Once the holder has exited, the second mutex gets the lock, and asking again while holding
    // it still succeeds.
    EXPECT_TRUE(second.try_lock());
    EXPECT_TRUE(second.try_lock());  // a holder asking again keeps it
}

TEST_F(NamedMutexTest, ReleasedWhenTheHolderIsKilled) {
    Pipe_signal locked;
    Forked_child holder([&] {
        Named_mutex mutex(name);
        mutex.try_lock();
        locked.notify();
        ::pause();
        return 0;
    });
    ASSERT_TRUE(locked.await(generous_ms));
    Named_mutex second(name);
    EXPECT_FALSE(second.try_lock());

    ::kill(holder.pid(), SIGKILL);
    holder.wait();
    EXPECT_TRUE(second.try_lock());
}

TEST_F(NamedMutexTest, LockFileIsPrivate) {
    Named_mutex mutex(name);
    ASSERT_TRUE(mutex.try_lock());
    struct stat status {};
    ASSERT_EQ(::stat(object_path(std::string(name) + ".lock").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// Without the fixture, the runtime directory points under a path that cannot be created. try_lock
// then throws instead of returning false, which would look like another holder.
TEST(NamedMutex, FailsLoudlyWhenTheRuntimeDirectoryCannotBeMade) {
    const Scoped_env runtime("VELK_RUNTIME_DIR", "/nonexistent/velk/run");
    Named_mutex mutex(name);
    EXPECT_FALSE(mutex.valid());
    EXPECT_THROW(mutex.try_lock(), Named_mutex_error) << "not the same as another holder";
}

TEST_F(NamedMutexTest, RefusesALockFileThatIsNotOurs) {
    const auto lock_file = object_path(std::string(name) + ".lock");
    const struct {
        const char* what;
        std::function<bool()> plant;
        bool needs_root;
    } cases[] = {
        {"mode 0644",
         [&] {
             std::ofstream(lock_file).put('x');
             return ::chmod(lock_file.c_str(), 0644) == 0;
         },
         false},
        {"a symbolic link",
         [&] {
             const auto target = temp_.path() / "elsewhere";
             std::ofstream(target).put('x');
             ::chmod(target.c_str(), 0600);
             std::filesystem::create_symlink(target, lock_file);
             return true;
         },
         false},
        {"a directory", [&] { return ::mkdir(lock_file.c_str(), 0600) == 0; }, false},
        {"another user's",
         [&] {
             std::ofstream(lock_file).put('x');
             return ::chmod(lock_file.c_str(), 0600) == 0 &&
                    ::chown(lock_file.c_str(), 65534, 65534) == 0;
         },
         true},
    };
    // Each case plants something the mutex must refuse: a file with the wrong mode, a symbolic
    // link, a directory, or a file owned by another user.
    for (const auto& c : cases) {
        if (c.needs_root && ::geteuid() != 0) {
            continue;  // only root can give a file to someone else
        }
        // remove_all also clears a directory left by the previous case.
        std::filesystem::remove_all(lock_file);
        ASSERT_TRUE(c.plant()) << c.what;
        Named_mutex mutex(name);
        EXPECT_FALSE(mutex.valid()) << c.what;
        EXPECT_THROW(mutex.try_lock(), Named_mutex_error) << c.what;
    }
}

TEST_F(NamedMutexTest, ReusesItsOwnPrivateLockFile) {
    { Named_mutex first(name); }
    Named_mutex again(name);
    // A private lock file left by an earlier mutex of this process is reused, not refused.
    EXPECT_TRUE(again.try_lock());
}

}  // namespace
}  // namespace platform
