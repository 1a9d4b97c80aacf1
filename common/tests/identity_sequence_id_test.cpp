/*
 * Tests GetSequenceIDImp, which answers the machine GUID for given sources and an optional profile
 * path. A profile that passes the check has its GUID reused and the file left untouched; otherwise
 * the GUID is the MD5 digest of the address in hex followed by the disk's serial, model and
 * firmware, and the profile is rewritten. When no file can be used the GUID is still derived but
 * nothing is stored. Also covered are the 0600 mode of the profile and machine_profile_path, which
 * builds its folders under APPDATA with mode 0700 and refuses folders that are symlinks or not
 * folders.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "bytes/md5.h"
#include "identity/machine_profile.h"
#include "identity/sequence_id.h"

namespace omra_zast::common {
namespace {

namespace fs = std::filesystem;

// Fixed sources, so the expected digests can be spelled out as text.
const Machine_sources this_machine{
    .mac = {0x00, 0x1a, 0x2b, 0x0c, 0x4d, 0x5e},
    .disk = platform::Disk_identity{.serial = "S4EW", .model = "Samsung SSD", .firmware = "2B2Q"},
    .processor_brand = "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"};

Machine_sources without_disk() {
    Machine_sources sources = this_machine;
    sources.disk.reset();
    return sources;
}

class SequenceIdTest : public testing::Test {
protected:
    SequenceIdTest()
        : folder_(fs::temp_directory_path() /
                  ("velk_seq_id_" + std::to_string(std::random_device()()))),
          file_(folder_ / "Tessaly.db") {
        fs::create_directories(folder_);
    }
    ~SequenceIdTest() override { fs::remove_all(folder_); }

    std::string contents() const {
        std::ifstream stream(file_, std::ios::binary);
        return {std::istreambuf_iterator<char>(stream), {}};
    }
    void write(const std::string& text) const { std::ofstream(file_, std::ios::binary) << text; }

    fs::path folder_;
    fs::path file_;
};

TEST_F(SequenceIdTest, AFirstRunDerivesTheGuidAndWritesTheProfile) {
    const Machine_guid guid = GetSequenceIDImp(this_machine, file_);
    // The digest input is "001a2b0c4d5e" followed by serial, model and firmware with no
    // separators.
    EXPECT_EQ(guid, md5_digest("001a2b0c4d5eS4EWSamsung SSD2B2Q"));
    EXPECT_EQ(contents(), machine_profile_text(guid, hashes_of(this_machine)));
}

TEST_F(SequenceIdTest, OurProfileServesTheSameAdapterAndProcessorAndStaysAsItIs) {
    const Machine_guid first = GetSequenceIDImp(this_machine, file_);
    const std::string written = contents();
    const auto written_at = fs::last_write_time(file_);
    Machine_sources new_disk = this_machine;
    // Only the disk changes; the adapter and processor hashes still match, so the stored profile
    // stays valid.
    new_disk.disk->serial = "REPLACED";
    EXPECT_EQ(GetSequenceIDImp(new_disk, file_), first);
    EXPECT_EQ(contents(), written);
    // An unchanged write time shows the file was not rewritten even with identical contents.
    EXPECT_EQ(fs::last_write_time(file_), written_at);
}

TEST_F(SequenceIdTest, AProfileWithAShortGuidIsReplaced) {
    const Machine_guid derived = GetSequenceIDImp(this_machine, file_);
    std::string text = contents();
    // Erases the last character of config1's value, the one just before "\r\nconfig2", leaving a
    // 31-character GUID that fails the check.
    text.erase(text.find("\r\nconfig2") - 1, 1);
    write(text);
    EXPECT_EQ(GetSequenceIDImp(this_machine, file_), derived);
    EXPECT_EQ(contents(), machine_profile_text(derived, hashes_of(this_machine)));
}

TEST_F(SequenceIdTest, AnEarlierProgramsProfileWithoutDiskAsksForTheBrand) {
    const Source_hashes hashes = hashes_of(without_disk());
    // A profile as an earlier program wrote it, with no config3 and no config5 and a GUID that
    // differs from the derived one.
    write("[Profile]\r\nconfig1=00112233445566778899aabbccddeeff\r\nconfig2=" + hashes.mac +
          "\r\nconfig4=" + hashes.processor + "\r\n");
    const Machine_guid guid = GetSequenceIDImp(without_disk(), file_);
    // The failed check asks for the brand, so the digest covers the address followed by the
    // processor brand, and the profile is rewritten as this program's own.
    EXPECT_EQ(guid, md5_digest("001a2b0c4d5e" + this_machine.processor_brand));
    EXPECT_EQ(contents(), machine_profile_text(guid, hashes));
}

TEST_F(SequenceIdTest, WithoutADiskTheAddressAloneGivesTheGuid) {
    const Machine_guid guid = GetSequenceIDImp(without_disk(), file_);
    // With a missing file and no disk, the digest covers the address alone, with no brand added.
    EXPECT_EQ(guid, md5_digest("001a2b0c4d5e"));
    EXPECT_NE(contents().find("\r\nconfig3=\r\n"), std::string::npos);
}

TEST_F(SequenceIdTest, WithoutAUsableFileTheGuidIsDerivedAndNotStored) {
    const Machine_guid expected = md5_digest("001a2b0c4d5eS4EWSamsung SSD2B2Q");
    // No path, a directory where the file should be, and a path in a missing folder all give the
    // derived GUID.
    EXPECT_EQ(GetSequenceIDImp(this_machine, std::nullopt), expected);
    fs::create_directory(file_);
    EXPECT_EQ(GetSequenceIDImp(this_machine, file_), expected);
    EXPECT_TRUE(fs::is_empty(file_));
    EXPECT_EQ(GetSequenceIDImp(this_machine, folder_ / "missing" / "Tessaly.db"), expected);
    // The missing parent folder is not created.
    EXPECT_FALSE(fs::exists(folder_ / "missing"));
}

mode_t mode_of(const fs::path& path) {
    struct stat status {};
    // Only the permission bits are kept, and 0 is answered when stat fails.
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST_F(SequenceIdTest, TheProfileIsPrivateToTheUser) {
    // Under umask 022 a plain new file would get 0644, so 0600 for both the tightened existing
    // file and the newly created one is the code's doing.
    const mode_t old_umask = ::umask(022);
    write("[Profile]\r\n");
    ::chmod(file_.c_str(), 0644);  // an earlier run's, readable by all
    GetSequenceIDImp(this_machine, file_);
    EXPECT_EQ(mode_of(file_), 0600u);
    fs::remove(file_);
    GetSequenceIDImp(this_machine, file_);
    EXPECT_EQ(mode_of(file_), 0600u);
    ::umask(old_umask);
}

TEST_F(SequenceIdTest, TheProfileLivesUnderAppDataWithItsFoldersCreated) {
    ::chmod(folder_.c_str(), 0755);
    // The Varnel folder left at 0755 must be tightened to 0700 and Lorvane created at 0700, while
    // the APPDATA folder itself keeps its mode.
    fs::create_directory(folder_ / "Varnel");
    ::chmod((folder_ / "Varnel").c_str(), 0755);  // made by an earlier run
    const char* old = ::getenv("APPDATA");
    const std::string saved = old ? old : "";
    ::setenv("APPDATA", folder_.c_str(), 1);
    const auto path = machine_profile_path();
    // APPDATA is restored before any ASSERT can end the test, so a failure does not leave it
    // changed for later tests.
    old ? ::setenv("APPDATA", saved.c_str(), 1) : ::unsetenv("APPDATA");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, folder_ / "Varnel" / "Lorvane" / "Tessaly.db");
    EXPECT_TRUE(fs::is_directory(folder_ / "Varnel" / "Lorvane"));
    EXPECT_EQ(mode_of(folder_ / "Varnel"), 0700u);
    EXPECT_EQ(mode_of(folder_ / "Varnel" / "Lorvane"), 0700u);
    EXPECT_EQ(mode_of(folder_), 0755u) << "the shared folder is left as it is";
}

TEST_F(SequenceIdTest, NoProfileInFoldersThatCannotBeOurs) {
    const fs::path elsewhere = folder_ / "elsewhere";
    fs::create_directory(elsewhere);
    // Three layouts no profile may be kept in: Varnel as a symlink, Lorvane as a symlink, and
    // Varnel as a plain file.
    const std::function<void()> plant[] = {
        [&] { fs::create_directory_symlink(elsewhere, folder_ / "Varnel"); },
        [&] {
            fs::create_directory(folder_ / "Varnel");
            fs::create_directory_symlink(elsewhere, folder_ / "Varnel" / "Lorvane");
        },
        [&] { std::ofstream(folder_ / "Varnel") << "not a folder"; },
    };
    const char* old = ::getenv("APPDATA");
    const std::string saved = old ? old : "";
    ::setenv("APPDATA", folder_.c_str(), 1);
    for (std::size_t i = 0; i < std::size(plant); ++i) {
        // remove_all deletes a symlink itself without following it, so elsewhere survives between
        // cases.
        fs::remove_all(folder_ / "Varnel");
        plant[i]();
        EXPECT_EQ(machine_profile_path(), std::nullopt) << "case " << i;
    }
    old ? ::setenv("APPDATA", saved.c_str(), 1) : ::unsetenv("APPDATA");
}

}  // namespace
}  // namespace omra_zast::common
