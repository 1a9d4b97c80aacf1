/*
 * Runs the UI library for the process. Both constructors register a wait source with the main
 * thread's pump. Its prepare gathers the library's descriptors and timeout, and its dispatch calls
 * Update with the pass's time budget. Init loads the root package and shows its root. Windows are
 * created under that root with increasing creation numbers and are destroyed later in one batch by
 * DestroyQueuedWnds. Page plugin traffic passes through a Web_forward owned by this object.
 */
#include "plim_sys.h"

#include "logging/log.h"
#include "platform/message_queue.h"

namespace fib_ui {

namespace {

constexpr char16_t root_package[] = u"root.plim";

}  // namespace

CPlimSys::CPlimSys()
    : ui_lib_ptr_(std::make_unique<Tarnis::TTarnisPtr<Tarnis::IUILib>>()),
      uilib_(ui_lib_ptr_->get()),
      web_forward_(std::make_unique<plim_ui::Web_forward>(this)) {
    // Registers only when a library exists, so a failed component leaves wait_source_id_ at -1.
    serve_from_pump();
}

CPlimSys::CPlimSys(Tarnis::IUILib* lib)
    : uilib_(lib), web_forward_(std::make_unique<plim_ui::Web_forward>(this)) {
    serve_from_pump();
}

CPlimSys::~CPlimSys() {
    // Removed first so the pump cannot call into an object that is being torn down.
    if (wait_source_id_ >= 0) {
        platform::remove_wait_source(wait_source_id_);
    }
    web_forward_.reset();
    // Queued ids are dropped here without being destroyed in the library.
    destroy_list_.clear();
    ui_lib_ptr_.reset();
}

// The library runs no loop of its own: the main thread's pump lets it do its window work.
void CPlimSys::serve_from_pump() {
    if (uilib_ != nullptr) {
        wait_source_id_ = platform::add_wait_source(wait_source_);
    }
}

// Appends the library's descriptors after those already in fds, keeping earlier sources' entries
// intact.
std::optional<std::uint32_t> CPlimSys::Library_wait_source::prepare(std::vector<pollfd>& fds) {
    const std::size_t first = fds.size();
    std::int32_t timeout_ms = -1;
    std::uint32_t count = 0;
    // Asked again with room for all when the library has more descriptors than expected.
    for (std::uint32_t room = 8;; room = count) {
        fds.resize(first + room);
        count = owner_.uilib_->GetWaitDescriptors(fds.data() + first, room, &timeout_ms);
        // With 11 descriptors, the first call with room 8 returns 11, so the loop resizes to 11
        // and asks again; the second call returns 11, which is within room, and the loop ends.
        if (count <= room) {
            break;
        }
    }
    fds.resize(first + count);
    // A negative timeout from the library means no deadline, reported as nullopt.
    return timeout_ms < 0 ? std::nullopt : std::optional<std::uint32_t>(timeout_ms);
}

void CPlimSys::Library_wait_source::dispatch(std::span<const pollfd>, std::uint32_t budget_ms) {
    owner_.Update(budget_ms);
}

bool CPlimSys::Init() {
    if (uilib_ == nullptr) {
        VLOG(error, "Init uilib_ NULL");
        return false;
    }
    // The load result is not checked; success is judged only by whether a root exists afterwards.
    uilib_->LoadPackage(root_package, 0);
    Tarnis::IUIObject* root = uilib_->GetRoot();
    if (root != nullptr) {
        root->SetVisible(true);
    }
    // Runs even without a root, so page forwarding is set up whatever Init returns.
    web_forward_->Init();
    return root != nullptr;
}

void CPlimSys::Update(std::uint32_t budget_ms) {
    if (uilib_ != nullptr) {
        uilib_->Update(budget_ms);
    }
}

Tarnis::IUILib* CPlimSys::GetUILib() {
    return uilib_;
}

std::uint32_t CPlimSys::CreateWnd(Tarnis::IUILib* lib, const char16_t* layout_path) {
    if (lib == nullptr || layout_path == nullptr) {
        VLOG(error, "CreateWnd uilib_ or layout_path NUll");
        return 0;
    }
    Tarnis::IUIObject* root = lib->GetRoot();
    if (root == nullptr) {
        VLOG(error, "CreateWnd root NULL");
        return 0;
    }
    // Pre-increment, so the first window gets creation number 1; the counter advances even when
    // CreateObject fails.
    return lib->CreateObject(root->GetId(), layout_path, ++last_creation_number_, 1);
}

void CPlimSys::SetGamePath(const std::string& path) {
    game_path_ = path;
}

std::string CPlimSys::GetGamePath() {
    return game_path_;
}

void CPlimSys::AddPagePlugin(IPagePluginListener* listener) {
    web_forward_->AddPagePlugin(listener);
}

void CPlimSys::RemovePagePlugin(IPagePluginListener* listener) {
    web_forward_->RemovePagePlugin(listener);
}

void CPlimSys::PluginAnswer(const std::string& command,
                            std::int32_t game_id,
                            const std::string& data,
                            std::uint32_t user_data) {
    web_forward_->OnPluginCmdArrive(command.c_str(), game_id, data.data(), data.size(), user_data);
}

void CPlimSys::QueueDestroyWnd(std::uint32_t object_id) {
    destroy_list_.push_back(object_id);
}

void CPlimSys::DestroyQueuedWnds() {
    // Ids queued while uilib_ is null are not destroyed but are still discarded by the clear
    // below.
    if (!destroy_list_.empty() && uilib_ != nullptr) {
        for (const std::uint32_t object_id : destroy_list_) {
            uilib_->DestroyObject(object_id);
        }
    }
    destroy_list_.clear();
}

void CPlimSys::tick(double now_ms) {
    web_forward_->tick(now_ms);
}

std::optional<double> CPlimSys::next_tick_due(double now_ms) const {
    if (!destroy_list_.empty()) {
        // Pending destroys ask for a tick at once, so tick_plim_sys runs DestroyQueuedWnds on the
        // next pass.
        return now_ms;
    }
    return web_forward_->next_expiry();
}

}  // namespace fib_ui
