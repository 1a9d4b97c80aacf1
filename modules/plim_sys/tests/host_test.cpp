// The UI system in a helper-like program run from a helper folder tree, on the headless UI
// library stand-in and the virtual file system library: the factory found through the
// installed tarnis.ini, the root package read through the host's file system, a window, and
// page calls answered through the page functions.

#include <gtest/gtest.h>

#include <fstream>

#include "support/child_process.h"
#include "support/helper_sandbox.h"

namespace plim_test {
namespace {

namespace fs = std::filesystem;
using velk_test::Child_process;
using velk_test::Temp_dir;

// Unlike write_file in the factory test, this one creates no folders; Helper_tree creates them
// first.
void write_file(const fs::path& file, const std::string& text) {
    std::ofstream(file) << text;
}

class Helper_tree {
public:
    // The helper lives at apps/velk_helper, and the VFS library at rund/Tarnis, two levels above
    // it. The factory library and the installed tarnis.ini lie beside the child program.
    Helper_tree() {
        fs::create_directories(helper_dir());
        fs::create_directories(root_.path() / "rund" / "Tarnis");
        fs::copy_file(VELK_HOST_CHILD, helper_dir() / "plim_host_child");
        fs::copy_file(VELK_UI_LIBRARY_FILE, helper_dir() / "libTarnisFact.so");
        fs::copy_file(VELK_TARNIS_INI, helper_dir() / "tarnis.ini");
        fs::copy_file(VELK_VFS_LIBRARY_FILE, root_.path() / "rund" / "Tarnis" / "libVFS.so");
        write_file(helper_dir() / "root.plim", R"({"root":{}})");
        // A layout with one 64 by 48 web_window that loads pages/host.html.
        write_file(helper_dir() / "host_window.plim",
                   R"({"layouts":{"TarnisUILayout/UIObject":{"web_window":)"
                   R"({"type":"web_window","url":"pages/host.html","width":64,"height":48}}}})");
    }

    fs::path helper_dir() const { return root_.path() / "apps" / "velk_helper"; }

    Child_process::Options child_options() const {
        // TARNIS_HEADLESS selects the headless library. APPDATA and the runtime folder point into
        // temporary folders, and the child runs from the helper folder.
        return {.argv = {(helper_dir() / "plim_host_child").string()},
                .env = {{"TARNIS_HEADLESS", "1"},
                        {"APPDATA", app_data_.path().string()},
                        {"VELK_RUNTIME_DIR", runtime_dir_.path().string()}},
                .working_directory = helper_dir(),
                .output_directory = output_.path()};
    }

private:
    Temp_dir root_;
    Temp_dir app_data_;
    Temp_dir runtime_dir_;
    Temp_dir output_;
};

TEST(Host, PageCallsOfAHeadlessWindowAreAnsweredThroughThePageFunctions) {
    const Helper_tree tree;
    Child_process child(tree.child_options());
    // Waits up to 60 s; on failure the child's stderr is shown.
    ASSERT_EQ(child.wait_for_exit(std::chrono::seconds(60)), 0) << child.standard_error();

    const std::string output = child.standard_output();
    EXPECT_EQ(velk_test::lines_starting_with(output, "started "),
              std::vector<std::string>{"started 1"});
    const auto window_lines = velk_test::lines_starting_with(output, "window ");
    ASSERT_EQ(window_lines.size(), 1u) << output;
    // substr(7) strips "window " and leaves the window's id.
    const std::string window = window_lines[0].substr(7);
    EXPECT_NE(window, "0");
    // The destination 0 request is answered with retCode -2, and the destination 3 request with
    // retCode 0, with the request itself as its data.
    EXPECT_EQ(velk_test::lines_starting_with(output, "script "),
              (std::vector<std::string>{
                  "script " + window +
                      R"( onTicket {"data":"","dest":"0","msg":"plugin is not exist!",)"
                      R"("retCode":-2,"seq_num":"1","src":"page"})",
                  "script " + window +
                      R"( onEcho {"data":{"action":"request","callback_func":"onEcho","data":7,)"
                      R"("dest":"3","seq_num":"2"},"dest":"3","msg":"","retCode":0,"seq_num":"2"})",
              }))
        << output << child.standard_error();
}

}  // namespace
}  // namespace plim_test
