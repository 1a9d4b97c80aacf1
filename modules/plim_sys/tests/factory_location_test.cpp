// Finding the factory library through the configuration, and creating the factory once.

#include "factory_location.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "tarnis_factory.h"
#include "test_support.h"

namespace plim_test {
namespace {

namespace fs = std::filesystem;
using platform::testing::Stderr_capture;
using platform::testing::Temp_dir;

// Creates missing parent folders, so nested files such as conf/c.ini can be written.
void write_file(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

TEST(LocateFactoryDll, ConfigurationCases) {
    const Temp_dir dir;
    const fs::path helper = dir.path() / "helper";
    const fs::path other = dir.path() / "other";
    const std::string h = helper.string();
    const std::string o = other.string();
    // The cases fix these rules: a lowercase tarnis.ini is found and its value is trimmed; a
    // relative DLL lies beside the file that names it; an absolute Redirect Path is followed until
    // it is empty; a relative one is taken beside the first file and its own Redirect is ignored;
    // a loop yields ""; DllPath, absolute or relative, is used unless NotUseDefaultDllPath=1; a
    // 300-character DLL yields "".
    const struct {
        const char* name;
        std::map<fs::path, std::string> files;
        std::string expected;
    } cases[] = {
        {"no configuration", {}, ""},
        {"relative DLL beside the file, installed lowercase",
         {{helper / "tarnis.ini", "[361]\nDLL = libTarnisFact.so \n"}},
         h + "/libTarnisFact.so"},
        {"absolute DLL",
         {{helper / "Tarnis.ini", "[361]\nDLL=/opt/t/libT.so\n"}},
         "/opt/t/libT.so"},
        {"absolute redirection followed to its end",
         {{helper / "Tarnis.ini", "[Redirect]\nPath=" + o + "/a.ini\n[361]\nDLL=no.so\n"},
          {other / "a.ini", "[Redirect]\nPath=" + o + "/b.ini\n"},
          {other / "b.ini", "[Redirect]\nPath=\t \n[361]\nDLL=b.so\n"}},
         o + "/b.so"},
        {"relative redirection taken beside the first file and not followed",
         {{helper / "Tarnis.ini", "[Redirect]\nPath=conf/c.ini\n"},
          {helper / "conf" / "c.ini", "[Redirect]\nPath=" + o + "/a.ini\n[361]\nDLL=c.so\n"},
          {other / "a.ini", "[361]\nDLL=a.so\n"}},
         h + "/conf/c.so"},
        {"redirection loop",
         {{helper / "Tarnis.ini", "[Redirect]\nPath=" + h + "/Tarnis.ini\n"}},
         ""},
        {"NotUseDefaultDllPath=1 ignores DllPath",
         {{helper / "Tarnis.ini",
           "[361]\nDLL=x.so\nNotUseDefaultDllPath=1\n[DefaultValue]\nDllPath=/opt/d\n"}},
         h + "/x.so"},
        {"absolute DllPath",
         {{helper / "Tarnis.ini", "[361]\nDLL=x.so\n[DefaultValue]\nDllPath=/opt/d\n"}},
         "/opt/d/x.so"},
        {"relative DllPath beside the file",
         {{helper / "Tarnis.ini",
           "[361]\nDLL=x.so\nNotUseDefaultDllPath=0\n[DefaultValue]\nDllPath=lib\n"}},
         h + "/lib/x.so"},
        {"too long", {{helper / "Tarnis.ini", "[361]\nDLL=" + std::string(300, 'x') + "\n"}}, ""},
    };
    // Both folders are emptied before each case, so only the files of that case exist.
    for (const auto& c : cases) {
        fs::remove_all(helper);
        fs::remove_all(other);
        for (const auto& [file, text] : c.files) {
            write_file(file, text);
        }
        EXPECT_EQ(Tarnis::locate_factory_dll(h), c.expected) << c.name;
    }
}

// The first call loads the configured library but gets no factory. The second call, with no
// configuration left, still gets one, so it uses the library that is already loaded.
TEST(TarnisFactoryLoader, ALoadedLibraryIsUsedAgainWithoutReadingTheConfiguration) {
    const Temp_dir dir;
    write_file(dir.path() / "tarnis.ini",
               std::string("[361]\nDLL=") + VELK_REFUSING_FACTORY_FILE + "\n");
    Tarnis::Tarnis_factory_loader loader(dir.path());

    Stderr_capture first_output;
    EXPECT_EQ(loader.factory(), nullptr);
    // The exact stderr text is pinned, both lines in order.
    EXPECT_EQ(first_output.text(),
              "[debug] [Tarnis_Error] CreateComponent(ComponentId=361) return null.\n"
              "[debug] [Tarnis_Error] Create ComponentFactory in TarnisFact.dll Fail\n");

    fs::remove(dir.path() / "tarnis.ini");
    EXPECT_NE(loader.factory(), nullptr);
}

// With no tarnis.ini, each call tries to load the library again and logs both failure lines again,
// which the doubled text checks.
TEST(TarnisFactoryLoader, WithoutAConfiguredLibraryEveryRequestTriesAgain) {
    const Temp_dir dir;
    Tarnis::Tarnis_factory_loader loader(dir.path());
    Stderr_capture output;
    EXPECT_EQ(loader.factory(), nullptr);
    EXPECT_EQ(loader.factory(), nullptr);
    const std::string failure =
        "[debug] [Tarnis_Error] Load TarnisFact.dll Fail.\n"
        "[debug] [Tarnis_Error] Create ComponentFactory in TarnisFact.dll Fail\n";
    EXPECT_EQ(output.text(), failure + failure);
}

}  // namespace
}  // namespace plim_test
