// The host's file system: resources read through the virtual file system library, and files
// named by URL downloaded into the cache under the user's application-data folder.

#include "plim_file_sys.h"

#include <gtest/gtest.h>

#include <fstream>

#include "bytes/md5.h"
#include "download_save_path.h"
#include "support/plim_fakes.h"
#include "support/trace_log.h"
#include "test_support.h"

namespace plim_test {
namespace {

namespace fs = std::filesystem;
using platform::testing::Scoped_env;
using platform::testing::Temp_dir;

// One OnDownloadFinished call.
struct Finished_download {
    std::string save_path;
    std::int32_t task_id;
    std::int32_t result_code;
};

// Records every finished download in the order it is reported.
class Download_listener final : public Tarnis::IDownloadListener {
public:
    std::int32_t GetState() override { return 0; }
    void OnDownloadFinished(const char16_t* save_path,
                            std::int32_t task_id,
                            std::int32_t result_code) override {
        finished.push_back({utf8(save_path), task_id, result_code});
    }

    std::vector<Finished_download> finished;
};

// Only the last path segment counts, with the query and fragment cut off. A segment holding a
// backslash, a colon or a control byte gives "", as does a URL with no slash; "a.tar.gz" gives
// ".gz".
TEST(DownloadSavePath, ExtensionComesFromTheLastSegmentAndNeverNamesAnotherFolder) {
    const struct {
        const char* url;
        const char* extension;
    } cases[] = {
        {"http://host/pics/a.png", ".png"},     {"http://host/pics.d/a", ""},
        {"http://host/a.tar.gz", ".gz"},        {"no-slash.png", ""},
        {"http://host/a.png?v=2", ".png"},      {"http://host/a.x\\..\\..\\evil", ""},
        {"http://host/a?t=secret.png", ""},     {"http://host/p?next=/x.png", ""},
        {"http://host/a.png#t=secret", ".png"}, {"http://host/a.x:stream", ""},
        {"http://host/a.p\x01g", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Tarnis::download_extension(c.url), c.extension) << c.url;
    }
    // Built with an explicit length of 14, because a literal would end at the NUL.
    EXPECT_EQ(Tarnis::download_extension(std::string("http://h/a.p\0g", 14)), "");
    // The save path is the folder, "la_", the MD5 hex of the whole URL and the extension.
    EXPECT_EQ(Tarnis::MakeSavePath("/cache/", "http://host/pics/a.png"),
              "/cache/la_" + omra_zast::common::md5_hex("http://host/pics/a.png") + ".png");
}

// "la_", 32 digits and the extension make one file name, which may hold 255 bytes.
TEST(DownloadSavePath, AnExtensionThatWouldMakeTheNameTooLongIsDropped) {
    // 3 + 32 + extension ≤ 255 leaves 220 bytes for the extension with its dot. "." plus 219 x is
    // exactly 220 and is kept; "." plus 220 x is 221 and is dropped. Long names and queries do not
    // count.
    const struct {
        std::string url;
        std::string extension;
    } cases[] = {
        {"http://host/" + std::string(300, 'a') + ".png", ".png"},
        {"http://host/a." + std::string(219, 'x'), "." + std::string(219, 'x')},
        {"http://host/a." + std::string(220, 'x'), ""},
        {"http://host/a.png?v=" + std::string(4000, '1'), ".png"},
    };
    for (const auto& c : cases) {
        const std::string path = Tarnis::MakeSavePath("/cache/", c.url);
        EXPECT_EQ(path, "/cache/la_" + omra_zast::common::md5_hex(c.url) + c.extension)
            << c.url.size();
        EXPECT_LE(fs::path(path).filename().string().size(), 255u);
    }
}

TEST(DownloadSavePath, ATicketInTheUrlIsWithheldFromTheLog) {
    // Only the log written after mark is inspected.
    trace_log().mark();
    Tarnis::MakeSavePath("/cache/", "http://host/a.png?ticket=SECRET-7f3a");
    const std::string log = trace_log().since_mark();
    EXPECT_NE(log.find("MakeSavePath, url=("), std::string::npos) << log;
    EXPECT_EQ(log.find("SECRET-7f3a"), std::string::npos) << log;
}

class PlimFileSysDownload : public ::testing::Test {
protected:
    void SetUp() override { file_sys_.AddDownloadListener(&listener_); }

    fs::path cache_folder() const {
        return app_data_.path() / "Varnel" / "velk_helper" / "download_cache";
    }

    Temp_dir app_data_;
    // Members are built in declaration order, so APPDATA is set before file_sys_ is constructed.
    Scoped_env app_data_env_{"APPDATA", app_data_.path().string()};
    // The fake is shared between tests, so request counts are compared against earlier_requests.
    Fake_download_mgr& download_mgr_ = fake_download_mgr();
    Download_listener listener_;
    Tarnis::CPlimFileSys file_sys_{app_data_.path()};
};

// While the download runs, a second request reuses its id without asking the manager again, and
// finishing it twice tells the listener once. Once the file exists, a request is answered from
// disk with download_already_present, present 1, and an immediate notice with code 0.
TEST_F(PlimFileSysDownload, OneDownloadPerUrlIntoTheCacheThenAnsweredFromTheCache) {
    const std::string url = "http://host/pics/a.png";
    const std::string save_path =
        (cache_folder() / ("la_" + omra_zast::common::md5_hex(url) + ".png")).string();
    std::int32_t first_id = 0;
    std::int32_t second_id = 0;
    std::int32_t present = 7;
    const std::size_t earlier_requests = download_mgr_.requests.size();
    EXPECT_TRUE(file_sys_.DownloadFile(utf16(url).c_str(), &first_id, &present));
    EXPECT_EQ(present, 0);
    EXPECT_TRUE(file_sys_.DownloadFile(utf16(url).c_str(), &second_id, &present));
    EXPECT_EQ(second_id, first_id);
    ASSERT_EQ(download_mgr_.requests.size(), earlier_requests + 1);
    EXPECT_EQ(download_mgr_.requests.back().url, url);
    EXPECT_EQ(download_mgr_.requests.back().destination, save_path);
    EXPECT_TRUE(fs::is_directory(cache_folder()));

    download_mgr_.finish(first_id, 0);
    download_mgr_.finish(first_id, 0);
    ASSERT_EQ(listener_.finished.size(), 1u);
    EXPECT_EQ(listener_.finished[0].save_path, save_path);
    EXPECT_EQ(listener_.finished[0].task_id, first_id);

    // The test writes the file itself to stand for a completed download.
    std::ofstream(save_path) << "png";
    std::int32_t cached_id = 0;
    EXPECT_TRUE(file_sys_.DownloadFile(utf16(url).c_str(), &cached_id, &present));
    EXPECT_EQ(cached_id, Tarnis::download_already_present);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(download_mgr_.requests.size(), earlier_requests + 1);
    ASSERT_EQ(listener_.finished.size(), 2u);
    EXPECT_EQ(listener_.finished[1].save_path, save_path);
    EXPECT_EQ(listener_.finished[1].task_id, Tarnis::download_already_present);
    EXPECT_EQ(listener_.finished[1].result_code, 0);
}

TEST_F(PlimFileSysDownload, AFailedDownloadIsToldAndMayBeAskedAgain) {
    const std::u16string url = u"http://host/b";
    std::int32_t id = 0;
    std::int32_t present = 0;
    ASSERT_TRUE(file_sys_.DownloadFile(url.c_str(), &id, &present));
    // The failure code 2004 reaches the listener unchanged.
    download_mgr_.finish(id, 2004);
    ASSERT_EQ(listener_.finished.size(), 1u);
    EXPECT_EQ(listener_.finished[0].result_code, 2004);

    std::int32_t again = 0;
    ASSERT_TRUE(file_sys_.DownloadFile(url.c_str(), &again, &present));
    // After a failure a new task with a new id is started; the failed one is not reused.
    EXPECT_NE(again, id);
}

TEST_F(PlimFileSysDownload, EmptyUrlsAreRefused) {
    std::int32_t id = 5;
    std::int32_t present = 5;
    EXPECT_FALSE(file_sys_.DownloadFile(nullptr, &id, &present));
    EXPECT_FALSE(file_sys_.DownloadFile(u"", &id, &present));
    // After both refusals, present has been left at 0.
    EXPECT_EQ(present, 0);
}

// The library's folder tree: the helper's folder, and the file system library two levels up.
class PlimFileSysRead : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(helper_dir_);
        std::ofstream(helper_dir_ / "hello.txt") << "hello";
    }
    // Puts the library two levels above the helper folder, where the wrapper looks for it.
    void install_vfs() {
        fs::create_directories(tree_.path() / "rund" / "Tarnis");
        fs::copy_file(VELK_VFS_LIBRARY_FILE, tree_.path() / "rund" / "Tarnis" / "libVFS.so");
    }

    Temp_dir tree_;
    Temp_dir app_data_;
    Scoped_env app_data_env_{"APPDATA", app_data_.path().string()};
    fs::path helper_dir_ = tree_.path() / "apps" / "velk_helper";
    // Constructed before SetUp creates the folder and before any library is installed, so nothing
    // needs to be present yet.
    Tarnis::CPlimFileSys file_sys_{helper_dir_};
};

TEST_F(PlimFileSysRead, FilesOfTheHelperFolderAndAbsolutePathsAreRead) {
    install_vfs();
    for (const std::u16string& path :
         {std::u16string(u"hello.txt"), utf16((helper_dir_ / "hello.txt").string())}) {
        const std::intptr_t handle = file_sys_.Open(path.c_str());
        ASSERT_NE(handle, Tarnis::invalid_file_handle) << utf8(path.c_str());
        EXPECT_EQ(file_sys_.GetSize(handle), 5u);
        char buffer[16] = {};
        // Reading 0 bytes returns 0; then 3 bytes, then the remaining 2 of "hello". The zeroed
        // buffer lets STREQ compare the text.
        EXPECT_EQ(file_sys_.Read(handle, buffer, 0), 0u);
        EXPECT_EQ(file_sys_.Read(handle, buffer, 3), 3u);
        EXPECT_EQ(file_sys_.Read(handle, buffer + 3, sizeof buffer - 3), 2u);
        EXPECT_STREQ(buffer, "hello");
        file_sys_.Close(handle);
    }
    EXPECT_EQ(file_sys_.Open(u"missing.txt"), Tarnis::invalid_file_handle);
    // The cache folder exists even though nothing was downloaded.
    EXPECT_TRUE(fs::is_directory(app_data_.path() / "Varnel" / "velk_helper" / "download_cache"));
}

TEST_F(PlimFileSysRead, WithoutTheLibraryNothingOpensUntilItIsThere) {
    // Without the library, Open fails and a read on the invalid handle returns 0. After the
    // library is installed, the same object opens the file, so a failed start is tried again.
    EXPECT_EQ(file_sys_.Open(u"hello.txt"), Tarnis::invalid_file_handle);
    char buffer[4];
    EXPECT_EQ(file_sys_.Read(Tarnis::invalid_file_handle, buffer, sizeof buffer), 0u);
    install_vfs();
    EXPECT_NE(file_sys_.Open(u"hello.txt"), Tarnis::invalid_file_handle);
}

}  // namespace
}  // namespace plim_test
