#include "platform/shared_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/runtime_dir.h"
#include "test_support.h"

namespace platform {
namespace {

using testing::Scoped_env;
using testing::Temp_dir;

constexpr char name[] = "LA{5A61C0DF-B322-41E3-9641-1B82F48C80F9}";

class SharedMemoryTest : public ::testing::Test {
protected:
    ~SharedMemoryTest() override { ::shm_unlink(ipc_name(name).c_str()); }

    Temp_dir temp_;
    Scoped_env runtime_{"VELK_RUNTIME_DIR", temp_.path().string()};
    const std::size_t page_ = allocation_granularity();
};

TEST_F(SharedMemoryTest, TwoObjectsOfTheSameNameShareBytes) {
    Shm_object creator;
    ASSERT_EQ(creator.create_or_open(name, false, 100), 0);
    Shm_object opener;
    ASSERT_EQ(opener.create_or_open(name, true, 0), 0);

    auto* written = static_cast<char*>(creator.map(0, 100));
    auto* read = static_cast<char*>(opener.map(0, 100));
    ASSERT_NE(written, nullptr);
    ASSERT_NE(read, nullptr);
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
    EXPECT_EQ(static_cast<std::size_t>(status.st_size), 3 * page_);
    void* last_page = small.map(2 * page_, page_);
    EXPECT_NE(last_page, nullptr);
    Shm_object::unmap(last_page, page_);
}

TEST_F(SharedMemoryTest, FailuresAreReported) {
    Shm_object object;
    EXPECT_EQ(object.create_or_open(name, true, 0), ENOENT);
    EXPECT_FALSE(object.valid());

    ASSERT_EQ(object.create_or_open(name, false, page_), 0);
    EXPECT_TRUE(object.valid());
    EXPECT_EQ(object.create_or_open(name, false, page_), EEXIST);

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

    EXPECT_EQ(remove_shm_object(name), 0);
    std::strcpy(view, "still mapped");
    EXPECT_STREQ(view, "still mapped");
    Shm_object opener;
    EXPECT_EQ(opener.create_or_open(name, true, 0), ENOENT);
    EXPECT_EQ(remove_shm_object(name), ENOENT);
    Shm_object::unmap(view, 100);
}

}  // namespace
}  // namespace platform
