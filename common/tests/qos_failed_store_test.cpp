/*
 * Tests of Qos_failed_store, which keeps each failed record as a JSON file named after its key in
 * a private directory, driven here through the add, forget and entries of a Qos_Failed_Handler.
 * The store's stored_reports lists the saved reports and deletes files that break its rules, and
 * stored_record turns a listed report back into a record only when its key matches. The limits
 * given at construction (count, file size, age) hold both on disk and in the handler's in-memory
 * list. A last test checks where default_qos_state_directory points.
 */
#include "qos/qos_failed_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "qos/qos_failed_handler.h"
#include "qos/qos_record_text.h"

namespace omra_zast::adapt_for_imports::qos {
namespace {

namespace fs = std::filesystem;

// Each test gets a directory named after the process and the test, cleared before and after, so
// parallel runs and leftovers from an earlier crash never mix.
class QosFailedStore : public testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("qos_store_" + std::to_string(::getpid()) + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Only the stamp in IntList[2] varies, and it shows up in the key: stamp 11 added with the
    // last flag true is filed as tcp_110, stamp 12 with it false as udp_120.
    static Qos_record record_stamped(std::int32_t stamp) {
        Qos_record record;
        record.QosID = 7050;
        record.IntNum = 6;
        record.IntList[2] = stamp;
        record.StrNum = 4;
        return record;
    }

    // Two levels that do not exist yet, so the store has to create them, with the 0700 mode
    // checked below.
    fs::path directory() const { return root_ / "velk_helper" / "qos"; }

    fs::path root_;
};

// If stat fails, info stays zeroed and the mode reads 0, so a missing path fails the mode
// expectations instead of crashing.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

std::vector<std::string> keys_of(const std::vector<Stored_report>& reports) {
    std::vector<std::string> keys;
    for (const auto& report : reports) {
        keys.push_back(report.key);
    }
    return keys;
}

TEST_F(QosFailedStore, ListEntriesAreStoredPrivatelyAndStayUntilForgotten) {
    Qos_failed_store store(directory());
    Qos_Failed_Handler list(&store);
    list.add(record_stamped(11), true, true);
    list.add(record_stamped(12), true, false);
    list.add(record_stamped(11), true, true);  // same key: replaced

    const Json::Value entries = list.entries();
    // jsoncpp returns member names sorted, so this comparison does not depend on insertion order;
    // the second add of stamp 11 leaves a single entry.
    EXPECT_EQ(entries.getMemberNames(), (std::vector<std::string>{"tcp_110", "udp_120"}));
    EXPECT_TRUE(entries["tcp_110"]["report_to_new_server"].asBool());
    EXPECT_EQ(mode_of(directory()), 0700u);
    EXPECT_EQ(mode_of(directory() / "tcp_110.json"), 0600u);

    // Each report remembers the flag it was added with: only tcp_110, added with the last flag
    // true, is meant_for_http.
    const auto stored = store.stored_reports();
    ASSERT_EQ(stored.size(), 2u);
    for (const auto& report : stored) {
        EXPECT_EQ(report.meant_for_http, report.key == "tcp_110");
        const auto record = stored_record(report);
        ASSERT_TRUE(record) << report.data_string;
        EXPECT_EQ(record->QosID, 7050);
    }
    EXPECT_EQ(keys_of(store.stored_reports()), keys_of(stored)) << "listing keeps them";

    // forget takes the same flag as the add (false for udp_120) and removes the entry, the listed
    // report and its file together.
    list.forget(record_stamped(12), false);
    EXPECT_EQ(list.entries().getMemberNames(), std::vector<std::string>{"tcp_110"});
    EXPECT_EQ(keys_of(store.stored_reports()), std::vector<std::string>{"tcp_110"});
    EXPECT_FALSE(fs::exists(directory() / "udp_120.json"));
}

// A report under another key than its own could never be forgotten once delivered.
TEST_F(QosFailedStore, AReportUnderAnotherKeyIsUnreadable) {
    // The right data is offered under another stamp and under a shortened form of the right key;
    // both must be refused, so the key check is an exact match and not a prefix match.
    Qos_failed_store store(directory());
    Qos_Failed_Handler(&store).add(record_stamped(11), true, true);
    const Stored_report stored = store.stored_reports().at(0);
    EXPECT_TRUE(stored_record(stored));
    for (const char* key : {"tcp_120", "tcp_11"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(stored_record({key, stored.data_string, true, true}));
    }
}

TEST_F(QosFailedStore, KeepsOnlyTheNewestWithinCountOnDiskAndInMemory) {
    Qos_failed_store store(directory(), {.max_count = 3});
    Qos_Failed_Handler list(&store);
    // Each file's time is set after its add, to 10 - stamp minutes ago (stamp 1 is 9 minutes old,
    // stamp 5 is 5), so with max_count 3 the newest three are stamps 3, 4 and 5.
    for (int stamp = 1; stamp <= 5; ++stamp) {
        list.add(record_stamped(stamp), true, true);
        fs::last_write_time(directory() / ("tcp_" + std::to_string(stamp) + "0.json"),
                            fs::file_time_type::clock::now() - std::chrono::minutes(10 - stamp));
    }
    const std::vector<std::string> newest{"tcp_30", "tcp_40", "tcp_50"};
    EXPECT_EQ(keys_of(store.stored_reports()), newest);
    EXPECT_EQ(list.entries().getMemberNames(), newest);
}

TEST_F(QosFailedStore, DropsOldOversizedForeignBrokenAndHalfSavedFiles) {
    // Each planted file breaks one rule: tcp_10 is two hours old against a one-hour max_age, tcp_3
    // holds 5000 bytes against 4096, tcp_4's data_string is not a string, xyz_5 has a foreign
    // prefix, tcp_6 is a symlink and the .tmp file is half written. Listing must keep only tcp_20
    // and delete every other file.
    Qos_failed_store store(directory(), {.max_file_bytes = 4096, .max_age = std::chrono::hours(1)});
    Qos_Failed_Handler list(&store);
    list.add(record_stamped(1), true, true);
    list.add(record_stamped(2), true, true);
    fs::last_write_time(directory() / "tcp_10.json",
                        fs::file_time_type::clock::now() - std::chrono::hours(2));
    std::ofstream(directory() / "tcp_3.json") << std::string(5000, ' ');
    std::ofstream(directory() / "tcp_4.json") << "{\"data_string\":1}";
    std::ofstream(directory() / "xyz_5.json")
        << "{\"data_string\":\"nqos={}\",\"report_to_new_server\":true}";
    fs::create_symlink(directory() / "tcp_20.json", directory() / "tcp_6.json");
    // What a run that ended in the middle of a save left.
    std::ofstream(directory() / "tcp_7.json.tmp") << "{\"data_st";

    EXPECT_EQ(keys_of(store.stored_reports()), std::vector<std::string>{"tcp_20"});
    std::vector<fs::path> left;
    for (const auto& item : fs::directory_iterator(directory())) {
        left.push_back(item.path().filename());
    }
    EXPECT_EQ(left, std::vector<fs::path>{"tcp_20.json"});
}

// XDG_STATE_HOME wins when it is set; without it the path falls back to HOME plus .local/state.
// Both variables are changed for the whole process.
TEST(QosStateDirectory, FollowsXdgStateHomeThenHome) {
    ::setenv("XDG_STATE_HOME", "/state", 1);
    EXPECT_EQ(default_qos_state_directory(), fs::path("/state/velk_helper/qos"));
    ::unsetenv("XDG_STATE_HOME");
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(default_qos_state_directory(), fs::path("/home/u/.local/state/velk_helper/qos"));
}

}  // namespace
}  // namespace omra_zast::adapt_for_imports::qos
