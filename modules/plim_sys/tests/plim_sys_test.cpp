// The UI system on a library the test holds: the root package and its root, window creation
// numbers, the destroy list, the pump, and the host block the library reads.

#include "plim_sys.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "platform/message_queue.h"
#include "platform/process.h"
#include "platform/shared_memory.h"
#include "plim_share_mem.h"
#include "support/plim_fakes.h"
#include "sys/shared_memory.h"

namespace plim_test {
namespace {

TEST(PlimSys, InitLoadsTheRootPackageAndShowsTheRoot) {
    Fake_lib lib;
    fib_ui::CPlimSys sys(&lib);
    // Init must load exactly the root package, show the root object and put one listener on the
    // root; a second listener would break the count.
    EXPECT_TRUE(sys.Init());
    EXPECT_EQ(lib.packages, std::vector<std::string>{"root.plim"});
    EXPECT_TRUE(lib.objects.at(Tarnis::root_object_id)->visible);
    EXPECT_EQ(lib.listeners[Tarnis::root_object_id].size(), 1u);
}

TEST(PlimSys, WithoutALibraryInitFailsAndNoWindowIsMade) {
    fib_ui::CPlimSys sys(nullptr);
    // Without a library there is nothing to load, so Init fails and CreateWnd returns 0, the value
    // for "no window made".
    EXPECT_FALSE(sys.Init());
    EXPECT_EQ(sys.GetUILib(), nullptr);
    EXPECT_EQ(sys.CreateWnd(sys.GetUILib(), u"w.plim/L?o"), 0u);
}

TEST(PlimSys, CreationNumbersGrowOnlyWithWindowsAsked) {
    Fake_lib lib;
    fib_ui::CPlimSys sys(&lib);
    // The library has no root object until Init loads the package, so there is no parent to create
    // under.
    EXPECT_EQ(sys.CreateWnd(&lib, u"w.plim/L?o"), 0u);  // no root yet
    ASSERT_TRUE(sys.Init());
    // Fake_lib numbers objects from 101, so this shows the id is passed through from CreateObject.
    EXPECT_EQ(sys.CreateWnd(&lib, u"w.plim/L?o"), 101u);
    // A null layout or a null library returns 0 before reaching CreateObject, which is why only
    // two objects were created and the creation numbers are 1 and 2 with no gap.
    EXPECT_EQ(sys.CreateWnd(&lib, nullptr), 0u);
    EXPECT_EQ(sys.CreateWnd(nullptr, u"w.plim/L?o"), 0u);
    EXPECT_EQ(sys.CreateWnd(&lib, u"x.plim/L?o"), 102u);
    ASSERT_EQ(lib.created.size(), 2u);
    EXPECT_EQ(lib.created[0].parent_id, Tarnis::root_object_id);
    EXPECT_EQ(lib.created[0].creation_number, 1u);
    EXPECT_EQ(lib.created[1].layout, "x.plim/L?o");
    EXPECT_EQ(lib.created[1].creation_number, 2u);
}

// Ids are destroyed in the order they were queued, and the first drain empties the queue, so the
// second drain destroys nothing; no Init is needed for this.
TEST(PlimSys, QueuedWindowsAreDestroyedInOrderOnce) {
    Fake_lib lib;
    fib_ui::CPlimSys sys(&lib);
    sys.QueueDestroyWnd(5);
    sys.QueueDestroyWnd(3);
    sys.DestroyQueuedWnds();
    sys.DestroyQueuedWnds();
    EXPECT_EQ(lib.destroyed, (std::vector<std::uint32_t>{5, 3}));
}

// The system's constructor hooks the library into the main thread's wait sources, so one dispatch
// calls Update once; after the destructor runs, a dispatch must not reach the library.
TEST(PlimSys, TheMainThreadsPumpServesTheLibraryWhileTheSystemLives) {
    Fake_lib lib;
    {
        fib_ui::CPlimSys sys(&lib);
        platform::dispatch_wait_sources(10);
        EXPECT_EQ(lib.updates, 1);
    }
    platform::dispatch_wait_sources(10);
    EXPECT_EQ(lib.updates, 1);
}

TEST(PlimSys, TheLibrarysDescriptorsAndTimersWakeTheMainThreadsWait) {
    Fake_lib lib;
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    lib.wait_fd = ends[0];
    fib_ui::CPlimSys sys(&lib);
    ASSERT_EQ(::write(ends[1], "x", 1), 1);
    // The readable pipe wakes an infinite wait, and the call returns false because no message
    // arrived.
    EXPECT_FALSE(platform::wait_for_message(platform::infinite_wait));
    // The byte is still unread, but with wait_fd cleared the descriptor is no longer polled; only
    // the 5 ms timeout from GetWaitDescriptors can end the infinite wait.
    lib.wait_fd = -1;
    lib.wait_timeout_ms = 5;
    EXPECT_FALSE(platform::wait_for_message(platform::infinite_wait));
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(PlimShareMem, NameIsTheProcessIdFollowedBySuffix) {
    // The process id is written in decimal and the suffix follows it directly: 4242 gives
    // "4242PLIM_Share_Mem".
    EXPECT_EQ(Tarnis::plim_share_mem_name(4242), u"4242PLIM_Share_Mem");
}

TEST(PlimShareMem, TheBlockHoldsTheSettingsAddress) {
    const Tarnis::ISetting* setting = Tarnis::plim_share_mem().setting();
    ASSERT_NE(setting, nullptr);
    omra_zast::common::Shared_memory reader;
    // The block is opened under this process's own name and read as one pointer, and it must equal
    // the address that setting() returns.
    ASSERT_EQ(reader.create_or_open(Tarnis::plim_share_mem_name(platform::current_process_id()),
                                    true, sizeof(void*)),
              0);
    const void* view = reader.map(0, sizeof(void*));
    ASSERT_NE(view, nullptr);
    const Tarnis::ISetting* published = nullptr;
    std::memcpy(&published, view, sizeof published);
    EXPECT_EQ(published, setting);
    reader.close();
    std::string name;
    // remove_shm_object takes a UTF-8 name, so the UTF-16 name is converted first; this removal
    // happens after the reader is closed.
    omra_zast::common::to_utf8(Tarnis::plim_share_mem_name(platform::current_process_id()), name);
    platform::remove_shm_object(name);
}

}  // namespace
}  // namespace plim_test
