/*
 * Loads the VFS library at run time, builds a helper folder holding a copied pack and a plain file
 * inside a temporary folder, and drives the exported IVFS through mounts, opens, reads and
 * releases. Each test starts with one initialised file system rooted at the helper folder.
 * TearDown releases whatever vfs_ holds, so a test that releases vfs_ itself must replace it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/dynamic_library.h"
#include "test_support.h"
#include "vfs/ivfs.h"

namespace {

namespace fs = std::filesystem;
using Tarnis::invalid_vfs_handle;

std::u16string wide(const fs::path& path) {
    return path.u16string();
}

class Vfs_test : public testing::Test {
protected:
    void SetUp() override {
        // Failing here stops the test body when the library or its exports cannot be found.
        ASSERT_TRUE(library_.load(VELK_VFS_LIBRARY_FILE)) << library_.error();
        create_ = library_.function<Tarnis::CreateVFS_fn>("CreateVFS");
        release_ = library_.function<Tarnis::ReleaseVFS_fn>("ReleaseVFS");
        ASSERT_NE(create_, nullptr);
        ASSERT_NE(release_, nullptr);
        // The helper's folder with its pack, as the host mounts it.
        fs::create_directories(app_ / "Data");
        fs::copy_file(VELK_VFS_TEST_PACK, app_ / "Data" / "res.vfs");
        write(app_ / "plain.txt", "plain file");
        vfs_ = make_vfs();
    }

    void TearDown() override {
        if (vfs_ != nullptr) {
            EXPECT_NE(release_(vfs_), 0);
        }
    }

    Tarnis::IVFS* make_vfs() {
        Tarnis::IVFS* vfs = create_();
        EXPECT_NE(vfs, nullptr);
        EXPECT_TRUE(vfs->VFS_Init(0x3200000));
        // The trailing separator that app_ / "" adds never reaches a tree path, since empty parts
        // are dropped.
        EXPECT_TRUE(vfs->VFS_SetRoot(wide(app_ / "").c_str()));
        return vfs;
    }

    static void write(const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }

    std::uint32_t mount(const std::u16string& source, const std::u16string& dir) {
        // This implementation ignores the last three arguments.
        return vfs_->VFS_Mount(source.c_str(), dir.c_str(), 0, 0, 1);
    }

    void mount_like_the_host() {
        // The pack's contents get the tree place of app_/Data, so "Data/hello.txt" against the
        // root finds them; "." puts the helper folder at the root's own place.
        EXPECT_NE(mount(u"Data/res.vfs", wide(app_ / "Data")), 0u);
        EXPECT_NE(mount(u".", u"."), 0u);
    }

    // The whole file through one handle, or nothing when it does not open.
    std::optional<std::string> read_all(const std::u16string& path) {
        const std::intptr_t handle = vfs_->VFS_Open(path.c_str());
        if (handle == invalid_vfs_handle)
            return std::nullopt;
        // VFS_GetSize gives 0 when the size cannot be told, and then a count of zero reads into
        // the empty string.
        std::string text(vfs_->VFS_GetSize(handle), '\0');
        std::uint32_t read = 0;
        EXPECT_TRUE(vfs_->VFS_Read(handle, text.data(), text.size(), &read));
        EXPECT_EQ(read, text.size());
        vfs_->VFS_Close(handle);
        return text;
    }

    platform::testing::Temp_dir temp_;
    const fs::path app_ = temp_.path() / "apps" / "velk_helper";
    platform::Dynamic_library library_;
    Tarnis::CreateVFS_fn create_ = nullptr;
    Tarnis::ReleaseVFS_fn release_ = nullptr;
    Tarnis::IVFS* vfs_ = nullptr;
};

TEST_F(Vfs_test, pack_and_folder_files_open_by_relative_and_absolute_paths) {
    mount_like_the_host();
    // Backslashes, doubled slashes and "." parts reach the same files; a folder, a missing file
    // and the empty path, which names the root folder itself, all give no handle.
    const struct {
        std::u16string path;
        std::optional<std::string> content;
    } cases[] = {
        {u"Data/hello.txt", "hello from the pack\n"},
        {u"Data\\sub\\inner.txt", "inner file\n"},
        {u"./Data//sub/./inner.txt", "inner file\n"},
        {wide(app_ / "Data" / "hello.txt"), "hello from the pack\n"},
        {u"plain.txt", "plain file"},
        {wide(app_ / "plain.txt"), "plain file"},
        {u"Data/missing.txt", std::nullopt},
        {u"Data/sub", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_all(c.path), c.content) << fs::path(c.path);
}

TEST_F(Vfs_test, reads_stop_at_the_end_and_a_count_of_zero_reads_nothing) {
    mount_like_the_host();
    const std::intptr_t handle = vfs_->VFS_Open(u"Data/hello.txt");
    ASSERT_NE(handle, invalid_vfs_handle);
    // 20 is the length of "hello from the pack\n": the first read takes 6 bytes, the next the
    // other 14, and the one after finds none.
    EXPECT_EQ(vfs_->VFS_GetSize(handle), 20u);

    char buffer[64] = {};
    // Starting at 99 shows that a zero-count read writes 0 rather than leaving the value.
    std::uint32_t read = 99;
    EXPECT_TRUE(vfs_->VFS_Read(handle, buffer, 0, &read));
    EXPECT_EQ(read, 0u);
    EXPECT_TRUE(vfs_->VFS_Read(handle, buffer, 6, &read));
    EXPECT_EQ(std::string(buffer, read), "hello ");
    EXPECT_TRUE(vfs_->VFS_Read(handle, buffer, sizeof buffer, &read));
    EXPECT_EQ(std::string(buffer, read), "from the pack\n");
    EXPECT_TRUE(vfs_->VFS_Read(handle, buffer, sizeof buffer, &read));
    EXPECT_EQ(read, 0u);

    vfs_->VFS_Close(handle);
    // Closing erased the handle from files_, so both calls find no file.
    EXPECT_FALSE(vfs_->VFS_Read(handle, buffer, sizeof buffer, &read));
    EXPECT_EQ(vfs_->VFS_GetSize(handle), 0u);
    EXPECT_FALSE(vfs_->VFS_Read(invalid_vfs_handle, buffer, sizeof buffer, &read));
}

TEST_F(Vfs_test, a_folder_outside_the_helper_mounts_onto_itself) {
    const fs::path outside = temp_.path() / "elsewhere";
    fs::create_directories(outside);
    write(outside / "picture.png", "png bytes");
    // Nothing is mounted yet, so the absolute path has no place in the tree.
    EXPECT_EQ(read_all(wide(outside / "picture.png")), std::nullopt);

    // Mounting a folder onto its own absolute place makes its absolute file paths resolve;
    // mounting it again returns the same id from mounts_.
    const std::uint32_t id = mount(wide(outside), wide(outside));
    EXPECT_NE(id, 0u);
    EXPECT_EQ(mount(wide(outside), wide(outside)), id);
    EXPECT_EQ(read_all(wide(outside / "picture.png")), "png bytes");
}

TEST_F(Vfs_test, a_missing_pack_fails_to_mount_and_harms_nothing) {
    EXPECT_EQ(mount(u"Data/absent.vfs", wide(app_ / "Data")), 0u);
    // The test expects a plain file to be refused as a pack, and the empty source is refused
    // before PhysicsFS is asked.
    EXPECT_EQ(mount(u"plain.txt", wide(app_ / "Data")), 0u);
    EXPECT_EQ(mount(u"", u"."), 0u);
    mount_like_the_host();
    EXPECT_EQ(read_all(u"Data/hello.txt"), "hello from the pack\n");
}

TEST_F(Vfs_test, paths_cannot_climb_out_of_a_mount) {
    write(temp_.path() / "apps" / "secret.txt", "secret");
    mount_like_the_host();
    // Each path keeps a ".." part in its tree path, which PhysicsFS refuses; the last tries to
    // climb out through the pack.
    for (const std::u16string path : {u"../secret.txt", u"Data/../../secret.txt", u"..\\secret.txt",
                                      u"Data/res.vfs/../../secret.txt"})
        EXPECT_EQ(read_all(path), std::nullopt) << fs::path(path);
}

TEST_F(Vfs_test, file_systems_share_the_tree_until_the_last_one_goes) {
    mount_like_the_host();
    Tarnis::IVFS* second = make_vfs();
    // The second object mounts the same pack, raising its shared count to two, so releasing it
    // leaves the pack mounted for vfs_.
    EXPECT_NE(second->VFS_Mount(u"Data/res.vfs", wide(app_ / "Data").c_str(), 0, 0, 1), 0u);
    EXPECT_NE(release_(second), 0);
    EXPECT_EQ(read_all(u"Data/hello.txt"), "hello from the pack\n");

    // Releasing the last user deinitialises PhysicsFS and drops every mount, so a fresh file
    // system sees no pack until it mounts one.
    EXPECT_NE(release_(vfs_), 0);
    vfs_ = make_vfs();
    EXPECT_EQ(read_all(u"Data/hello.txt"), std::nullopt);
}

TEST_F(Vfs_test, nothing_mounts_or_opens_before_init) {
    Tarnis::IVFS* fresh = create_();
    // Without VFS_Init mounting and opening fail; an empty root is refused in any state.
    EXPECT_EQ(fresh->VFS_Mount(u".", u".", 0, 0, 1), 0u);
    EXPECT_EQ(fresh->VFS_Open(u"plain.txt"), invalid_vfs_handle);
    EXPECT_FALSE(fresh->VFS_SetRoot(u""));
    EXPECT_NE(release_(fresh), 0);
    // ReleaseVFS answers a null pointer with 0.
    EXPECT_EQ(release_(nullptr), 0);
}

}  // namespace
