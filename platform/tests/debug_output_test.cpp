/*
 * Checks that each debug string becomes one "[debug] " line on standard error, with a trailing
 * CRLF dropped and an empty text still printing a line.
 */
#include "platform/debug_output.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace platform {
namespace {

TEST(DebugOutput, OneLinePerTextOnStandardError) {
    testing::Stderr_capture capture;
    output_debug_string("Tarnis Initialize!");
    output_debug_string("ends with a break\r\n");
    output_debug_string("");
    EXPECT_EQ(capture.text(), "[debug] Tarnis Initialize!\n[debug] ends with a break\n[debug] \n");
}

}  // namespace
}  // namespace platform
