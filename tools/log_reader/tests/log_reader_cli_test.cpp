// The command line a support engineer uses: make a key pair, then read a log with it.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "log_test_support.h"
#include "logging/ec_key.h"
#include "logging/text_file_sink.h"

namespace log_reader {
namespace {

// Exit status and combined stdout and stderr of one run of the reader.
struct Command_result {
    int status;
    std::string output;
};

Command_result run(const std::string& arguments) {
    const std::string command = std::string(LOG_READER_PATH) + " " + arguments + " 2>&1";
    // pclose is the deleter, so the pipe is closed even if the test stops early. Below, release()
    // hands it to an explicit pclose so the status can be read.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    std::array<char, 4096> chunk;
    for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), pipe.get())) > 0;)
        output.append(chunk.data(), got);
    const int status = pclose(pipe.release());
    return {WEXITSTATUS(status), output};
}

TEST(LogReaderCommand, KeygenThenReadWithFilters) {
    base::test::Temp_folder folder;
    const std::string key = folder.str() + "/support.pem";
    const Command_result keygen =
        run("keygen --out " + key + " --public-out " + folder.str() + "/public.txt");
    ASSERT_EQ(keygen.status, 0) << keygen.output;
    // keygen prints the public key as hex first; its first 128 characters are parsed back.
    const auto public_key = base::public_key_from_hex(keygen.output.substr(0, 128));
    ASSERT_TRUE(public_key) << keygen.output;
    // The private key file must be readable and writable by its owner only.
    EXPECT_EQ(std::filesystem::status(key).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_NE(run("keygen --out " + key).status, 0);  // never replaces a key

    const std::string log = folder.str() + "/lumora.velk_helper.log";
    {
        // A sink enciphering for the new public key writes two lines, and close writes the
        // shutdown line.
        base::TextFileSink sink(log, true, *public_key);
        sink.write("\n[2024-05-06 07:08:09.123][11][NOTICE][a.cpp(1)]\t[qos]first");
        sink.write("\n[2024-05-06 07:08:09.124][12][ERROR][b.cpp(2)]\t[pipe]second");
        sink.close();
    }
    const Command_result all = run("--key " + key + " " + log);
    EXPECT_EQ(all.status, 0);
    EXPECT_NE(all.output.find("[qos]first\n"), std::string::npos) << all.output;
    // The shutdown line comes right after the last line.
    EXPECT_NE(all.output.find("[pipe]second\nlog shutdown at: "), std::string::npos) << all.output;

    // Level and thread filters together leave only the ERROR line from thread 12.
    const Command_result errors = run("-k " + key + " --level error --thread 12 " + log);
    EXPECT_EQ(errors.output.find("[qos]first"), std::string::npos) << errors.output;
    EXPECT_NE(errors.output.find("[pipe]second"), std::string::npos);
    const Command_result grep = run("-k " + key + " --grep [qos] " + log);
    EXPECT_NE(grep.output.find("[qos]first"), std::string::npos);
    EXPECT_EQ(grep.output.find("[pipe]second"), std::string::npos);

    const std::string other_key = folder.str() + "/other.pem";
    // -o is the short form of --out.
    ASSERT_EQ(run("keygen -o " + other_key).status, 0);
    const Command_result wrong = run("--key " + other_key + " " + log);
    // A wrong key exits with status 1 and names the problem.
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.output.find("does not decipher with this key"), std::string::npos)
        << wrong.output;
}

}  // namespace
}  // namespace log_reader
