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
    serve_from_pump();
}

CPlimSys::CPlimSys(Tarnis::IUILib* lib)
    : uilib_(lib), web_forward_(std::make_unique<plim_ui::Web_forward>(this)) {
    serve_from_pump();
}

CPlimSys::~CPlimSys() {
    if (pump_source_ >= 0) {
        platform::remove_pump_source(pump_source_);
    }
    web_forward_.reset();
    destroy_list_.clear();
    ui_lib_ptr_.reset();
}

// The library runs no loop of its own: the main thread's pump lets it do its window work.
void CPlimSys::serve_from_pump() {
    if (uilib_ != nullptr) {
        pump_source_ =
            platform::add_pump_source([this](std::uint32_t budget_ms) { Update(budget_ms); });
    }
}

bool CPlimSys::Init() {
    if (uilib_ == nullptr) {
        VLOG(error, "Init uilib_ NULL");
        return false;
    }
    uilib_->LoadPackage(root_package, 0);
    Tarnis::IUIObject* root = uilib_->GetRoot();
    if (root != nullptr) {
        root->SetVisible(true);
    }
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

}  // namespace fib_ui
