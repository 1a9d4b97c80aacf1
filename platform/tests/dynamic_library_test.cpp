/*
 * Tests how Windows library names map to shared object files, and how Dynamic_library loads them,
 * resolves symbols, reports errors and hands ownership on when moved. In the mapping cases, a
 * ".dll" ending of any case on the last component becomes a "lib" prefix and ".so", and
 * backslashes become slashes. Any other name is left as it is. Expected symbol addresses come from
 * dlsym on libc directly.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>

namespace platform {
namespace {

using Answer = int (*)();

TEST(LibraryFileFor, WindowsNamesBecomeSharedObjectsInTheSameFolder) {
    const struct {
        std::filesystem::path windows_name;
        std::filesystem::path file;
    } cases[] = {
        {"TarnisFact.dll", "libTarnisFact.so"},
        {"login/LMLogin.dll", "login/libLMLogin.so"},
        {"../../rund/Tarnis/VFS.DLL", "../../rund/Tarnis/libVFS.so"},
        {"login\\LMLogin.Dll", "login/libLMLogin.so"},
        {"/opt/app/quorl.dll", "/opt/app/libquorl.so"},
        {"libm.so.6", "libm.so.6"},
        {"notes.dll.txt", "notes.dll.txt"},
        {"folder.dll/file", "folder.dll/file"},
        {".dll", ".dll"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(library_file_for(c.windows_name), c.file) << c.windows_name;
    }
}

TEST(DynamicLibrary, LoadsTheSharedObjectOfAWindowsName) {
    Dynamic_library library;
    // TEST_PLUGIN_DIR comes from the build.
    ASSERT_TRUE(library.load(std::filesystem::path(TEST_PLUGIN_DIR) / "velk_test_plugin.dll"))
        << library.error();
    const auto answer = library.function<Answer>("velk_test_answer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
}

TEST(DynamicLibrary, ABareNameIsFoundBesideTheExecutable) {
    Dynamic_library library;
    EXPECT_TRUE(library.load("velk_test_plugin.dll")) << library.error();
}

TEST(DynamicLibrary, DecoratedNamesAreLookedUpPlain) {
    Dynamic_library libc;
    ASSERT_TRUE(libc.load("libc.so.6")) << libc.error();
    // RTLD_NOLOAD gives a handle only to the libc already in the process, and the deleter drops
    // that extra reference.
    const std::unique_ptr<void, int (*)(void*)> reference(
        ::dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD), &::dlclose);
    ASSERT_NE(reference, nullptr);
    void* const getpid_address = ::dlsym(reference.get(), "getpid");
    void* const exit_address = ::dlsym(reference.get(), "_exit");
    // The two names must differ, or the "_exit" case could not show that the name is first tried
    // as written.
    ASSERT_NE(exit_address, ::dlsym(reference.get(), "exit"));
    // A leading underscore with "@" and digits is taken off, as in stdcall names; a missing
    // underscore, missing digits, trailing characters or an empty base name all give null.
    const struct {
        std::string_view name;
        void* expected;
    } cases[] = {
        {"getpid", getpid_address},     {"_getpid@0", getpid_address},
        {"_getpid@12", getpid_address}, {"_exit", exit_address},
        {"_getpid@", nullptr},          {"_getpid@4x", nullptr},
        {"getpid@4", nullptr},          {"_@4", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(libc.symbol(c.name), c.expected) << c.name;
    }
}

TEST(DynamicLibrary, AFailedLoadSaysWhy) {
    Dynamic_library library;
    EXPECT_FALSE(library.load("/nonexistent/Missing.dll"));
    EXPECT_FALSE(library.loaded());
    // The error names the mapped file libMissing.so, not the Windows name asked for.
    EXPECT_NE(library.error().find("libMissing.so"), std::string::npos) << library.error();
    EXPECT_EQ(library.symbol("anything"), nullptr);
}

TEST(DynamicLibrary, MovingHandsTheLibraryOver) {
    Dynamic_library first;
    ASSERT_TRUE(first.load("velk_test_plugin.dll")) << first.error();
    Dynamic_library second(std::move(first));
    // A moved-from library reports that it holds nothing.
    EXPECT_FALSE(first.loaded());
    ASSERT_TRUE(second.loaded());
    Dynamic_library third;
    third = std::move(second);
    EXPECT_FALSE(second.loaded());
    EXPECT_EQ(third.function<Answer>("velk_test_answer")(), 42);
}

}  // namespace
}  // namespace platform
