#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "log_test_support.h"
#include "logging/ec_key.h"
#include "logging/peer_keys.h"

namespace base {
namespace {

namespace fs = std::filesystem;

constexpr char built_in_key0[] =
    "c120360fa2bb3990e5a13df51f3f35557157d330170a1d7197074dde40239903"
    "be7db69cf9b4c4bdf570552fe9be218d126b6a1e28029c96e830f14631c7db27";

class PeerKeysTest : public testing::Test {
protected:
    void SetUp() override {
        previous_directory_ = fs::current_path();
        fs::current_path(folder_.path());
    }
    void TearDown() override { fs::current_path(previous_directory_); }

    void write_settings(const std::string& text) { std::ofstream("brask.cfg") << text; }

    test::Temp_folder folder_;
    fs::path previous_directory_;
};

TEST_F(PeerKeysTest, TheSettingReplacesTheBuiltInKey) {
    const auto own = Ec_key::generate()->public_bytes().value();
    write_settings("[log]\nlevel=3\npeer_key1=" + to_hex(own) + "\n");
    EXPECT_EQ(peer_public_key(1), own);
    EXPECT_EQ(to_hex(peer_public_key(0).value()), built_in_key0);
}

TEST_F(PeerKeysTest, AnUnusableSettingFallsBackAndSaysSo) {
    const std::string not_on_curve = std::string(127, '0') + "1";
    for (const std::string& value : {not_on_curve, std::string("1234"), std::string(128, 'z')}) {
        write_settings("[LOG]\nPEER_KEY0=" + value + "\n");
        testing::internal::CaptureStderr();
        const auto key = peer_public_key(0);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("using the built-in key"),
                  std::string::npos)
            << value;
        ASSERT_TRUE(key);
        EXPECT_EQ(to_hex(*key), built_in_key0);
    }
}

TEST_F(PeerKeysTest, BuiltInKeysAreUsablePointsAndOnlyThree) {
    for (int index = 0; index < peer_key_count; ++index) {
        const auto key = peer_public_key(index);
        ASSERT_TRUE(key);
        EXPECT_TRUE(Ec_key::from_public_bytes(*key)) << index;
    }
    EXPECT_FALSE(peer_public_key(3));
    EXPECT_FALSE(peer_public_key(-1));
}

}  // namespace
}  // namespace base
