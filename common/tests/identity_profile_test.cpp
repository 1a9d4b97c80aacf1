/*
 * Tests the stored machine profile. check_machine_profile judges a stored GUID and its adapter,
 * disk and processor hashes against the hashes read now and the number of sources read: in the
 * cases, a profile passes with a 32-character hex GUID, a matching processor hash and a match on
 * adapter or disk, with case ignored. Profiles without config5=1 are judged by further rules, and
 * some ask for the processor brand to be appended. machine_profile_text writes the CRLF file, and
 * read_machine_profile reads it back leniently.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "identity/machine_profile.h"

namespace omra_zast::common {
namespace {

namespace fs = std::filesystem;

// stored_guid is the hex text of stored_bytes; the check answers the bytes, so the tests compare
// against stored_bytes.
constexpr const char* stored_guid = "00112233445566778899aabbccddeeff";
const Machine_guid stored_bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

// Hashes of the sources as read now: address, disk and brand.
const Source_hashes now{.mac = "0123456789abcdef0123456789abcdef",
                        .disk = "fedcba9876543210fedcba9876543210",
                        .processor = "0f1e2d3c4b5a69780f1e2d3c4b5a6978"};
// Readings in which the disk, or the disk and the brand, gave no answer; the cases pair them with
// sources_read of 2 and 1.
const Source_hashes now_without_disk{.mac = now.mac, .disk = "", .processor = now.processor};
const Source_hashes now_mac_only{.mac = now.mac, .disk = "", .processor = ""};
constexpr const char* other_hash = "ffffffffffffffffffffffffffffffff";

// Used to show that upper-case hex in a stored profile does not change the verdict.
std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

TEST(MachineProfileTest, ValidationCases) {
    struct Case {
        const char* what;
        Machine_profile profile;
        Source_hashes hashes;
        int sources_read;
        bool valid;
        bool append_brand;
    };
    // The last field 1 marks the profile as written by this program, which is what config5=1 reads
    // back as.
    const Machine_profile ours{stored_guid, now.mac, now.disk, now.processor, 1};
    // Copies ours and applies one change, so each case differs from the valid profile in only the
    // fields it names.
    const auto with = [&](auto change) {
        Machine_profile profile = ours;
        change(profile);
        return profile;
    };
    const Case cases[] = {
        {"ours, same machine", ours, now, 3, true, false},
        {"case is ignored", with([](auto& p) {
             p.guid = upper(p.guid);
             p.mac_hash = upper(p.mac_hash);
             p.processor_hash = upper(p.processor_hash);
         }),
         now, 3, true, false},
        {"another adapter, same disk", with([](auto& p) { p.mac_hash = other_hash; }), now, 3, true,
         false},
        {"another disk, same adapter", with([](auto& p) { p.disk_hash = other_hash; }), now, 3,
         true, false},
        {"another adapter and disk", with([](auto& p) { p.mac_hash = p.disk_hash = other_hash; }),
         now, 3, false, false},
        {"another processor", with([](auto& p) { p.processor_hash = other_hash; }), now, 3, false,
         false},
        {"GUID of 31 characters", with([](auto& p) { p.guid.pop_back(); }), now, 3, false, false},
        {"GUID that is not hex", with([](auto& p) { p.guid[5] = 'g'; }), now, 3, false, false},
        {"a disk answers that did not before", with([](auto& p) { p.disk_hash.clear(); }), now, 3,
         false, false},
        {"ours without a disk, none now", with([](auto& p) { p.disk_hash.clear(); }),
         now_without_disk, 2, true, false},
        {"ours without a brand, none now", with([](auto& p) {
             p.disk_hash.clear();
             p.processor_hash.clear();
         }),
         now_mac_only, 1, true, false},
        {"the disk no longer answers", ours, now_without_disk, 2, true, false},
        {"an earlier program's, without a disk", with([](auto& p) {
             // An earlier program's profile without a disk fails when two sources are read now and
             // asks for the brand to be appended, while the same profile passes when only one
             // source is read.
             p.disk_hash.clear();
             p.written_by_us = 0;
         }),
         now_without_disk, 2, false, true},
        {"an earlier program's, all three sources", with([](auto& p) { p.written_by_us = 0; }), now,
         3, true, false},
        {"an earlier program's, no brand read", with([](auto& p) {
             p.disk_hash.clear();
             p.processor_hash.clear();
             p.written_by_us = 0;
         }),
         now_mac_only, 1, true, false},
        {"an earlier program's, disk stored but silent now",
         with([](auto& p) { p.written_by_us = 0; }), now_without_disk, 2, true, false},
        {"an empty profile", Machine_profile{}, now_without_disk, 2, false, true},
        {"an empty profile, all three sources", Machine_profile{}, now, 3, false, false},
    };
    for (const Case& c : cases) {
        // Each case is judged on its own; the check keeps no state between calls.
        const Profile_check check = check_machine_profile(c.profile, c.hashes, c.sources_read);
        EXPECT_EQ(check.valid, c.valid) << c.what;
        EXPECT_EQ(check.append_brand, c.append_brand) << c.what;
        // The parsed GUID bytes are answered only for a valid profile; otherwise the check answers
        // a default Machine_guid.
        EXPECT_EQ(check.guid, c.valid ? stored_bytes : Machine_guid{}) << c.what;
    }
}

class MachineProfileFileTest : public testing::Test {
protected:
    // Each test gets its own randomly named folder, removed with everything in it when the fixture
    // is destroyed.
    MachineProfileFileTest()
        : folder_(fs::temp_directory_path() /
                  ("velk_profile_" + std::to_string(std::random_device()()))) {
        fs::create_directories(folder_);
    }
    ~MachineProfileFileTest() override { fs::remove_all(folder_); }

    fs::path write(const std::string& text) const {
        const fs::path file = folder_ / "Tessaly.db";
        // Binary mode keeps the written text byte for byte, line endings included.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    fs::path folder_;
};

TEST_F(MachineProfileFileTest, TheWrittenTextHasCrLfLinesInKeyOrder) {
    // Keys come in order config1 to config5, config3 stays empty when no disk answered, and
    // config5=1 marks this program's own profile.
    EXPECT_EQ(machine_profile_text(stored_bytes, now_without_disk),
              "[Profile]\r\n"
              "config1=00112233445566778899aabbccddeeff\r\n"
              "config2=0123456789abcdef0123456789abcdef\r\n"
              "config3=\r\n"
              "config4=0f1e2d3c4b5a69780f1e2d3c4b5a6978\r\n"
              "config5=1\r\n");
}

TEST_F(MachineProfileFileTest, WhatIsWrittenReadsBackAndValidates) {
    const Machine_profile profile =
        read_machine_profile(write(machine_profile_text(stored_bytes, now)));
    EXPECT_EQ(profile.guid, stored_guid);
    EXPECT_EQ(profile.mac_hash, now.mac);
    EXPECT_EQ(profile.disk_hash, now.disk);
    EXPECT_EQ(profile.processor_hash, now.processor);
    EXPECT_EQ(profile.written_by_us, 1);
    EXPECT_TRUE(check_machine_profile(profile, now, 3).valid);
}

TEST_F(MachineProfileFileTest, ValuesAreCutTo32CharactersAndConfig5DefaultsTo0) {
    // The section and key names are matched without regard to case, blanks around '=' and the
    // value are dropped, and the 34-character GUID is cut to its first 32; config3 and config5 are
    // absent, so they read as empty and 0.
    const Machine_profile profile = read_machine_profile(
        write("[profile]\nCONFIG1=00112233445566778899aabbccddeeff77\nconfig2 = abc \n"));
    EXPECT_EQ(profile.guid, stored_guid);
    EXPECT_EQ(profile.mac_hash, "abc");
    EXPECT_EQ(profile.disk_hash, "");
    EXPECT_EQ(profile.written_by_us, 0);
}

TEST_F(MachineProfileFileTest, AMissingFileReadsAsAnEmptyProfile) {
    // A file that does not exist gives an empty profile instead of an error.
    const Machine_profile profile = read_machine_profile(folder_ / "missing.db");
    EXPECT_EQ(profile.guid, "");
    EXPECT_EQ(profile.written_by_us, 0);
}

}  // namespace
}  // namespace omra_zast::common
