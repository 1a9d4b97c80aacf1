/*
 * Wraps the downloader library. It loads the library and creates the downloader object lazily on
 * the first task call, registers the observer, applies the settings, and forwards task calls and
 * run to it. release undoes both steps and runs again on destruction; after it, the next task call
 * loads everything anew. Loading and initialising each keep their own flag, so a failed load is
 * retried on the next call.
 */
#include "tarnisdl_module.h"

#include <utility>

#include "logging/log.h"

namespace omra_zast::upd_loader {

namespace {

// Names of the library's exported create and release functions, looked up in the loaded library.
constexpr char create_export[] = "_CreateTinyDownloader@0";
constexpr char release_export[] = "_ReleaseTinyDownloader@4";

// The downloader's settings: eight connections, no speed limit, and the downloader's own
// stall time-out, which ends a silent or stalled transfer so that the queue behind it moves.
constexpr std::uint32_t max_connections = 8;
constexpr std::uint32_t no_speed_limit = 0;
constexpr std::uint32_t default_stall_timeout = 0;

// The log lines name objects by the low 32 bits of their address.
unsigned address_bits(const void* object) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(object));
}

}  // namespace

Tarnisdl_module::Tarnisdl_module(std::filesystem::path library_file,
                                 quorl::ITinyDownloaderEvent* observer)
    : library_file_(std::move(library_file)), observer_(observer) {}

Tarnisdl_module::~Tarnisdl_module() {
    release();
}

// Answers -1 when the downloader cannot be created, which create_dll_task treats as failure;
// otherwise it answers the library's task id.
std::int32_t Tarnisdl_module::create_task(const std::string& url, const std::string& destination) {
    initialise();
    if (downloader_ == nullptr)
        return -1;
    const std::int32_t task_id = downloader_->CreateTask(url.c_str(), destination.c_str(), 0, 0, 0);
    VLOG(notice, "CreateTask quorl_downloader_ task_id:%u", static_cast<unsigned>(task_id));
    return task_id;
}

bool Tarnisdl_module::start_task(std::int32_t task_id) {
    return call_task("StartTask", &quorl::ITinyDownloader::StartTask, task_id, true);
}

bool Tarnisdl_module::stop_task(std::int32_t task_id) {
    return call_task("StopTask", &quorl::ITinyDownloader::StopTask, task_id, false);
}

bool Tarnisdl_module::delete_task(std::int32_t task_id) {
    return call_task("DelTask", &quorl::ITinyDownloader::DeleteTask, task_id, true);
}

// Initialises on demand. Without a downloader, the call answers without_downloader: true for start
// and delete, false for stop. Otherwise a nonzero return from the library counts as success.
bool Tarnisdl_module::call_task(const char* name,
                                Task_operation operation,
                                std::int32_t task_id,
                                bool without_downloader) {
    initialise();
    if (downloader_ == nullptr)
        return without_downloader;
    VLOG(notice, "%s quorl_downloader_ task_id:%u", name, static_cast<unsigned>(task_id));
    return (downloader_->*operation)(task_id) != 0;
}

// Does nothing until a task call has created the downloader.
void Tarnisdl_module::run() {
    if (downloader_ != nullptr)
        downloader_->Run();
}

// The downloader is released and then handed to the exported release function. Only after that is
// module_ replaced with a default Dynamic_library, because that function is looked up in the
// loaded library.
void Tarnisdl_module::release() {
    if (initialised_) {
        VLOG(notice, "Release quorl_downloader_");
        downloader_->Release();
        VLOG(notice, "Free quorl_downloader_");
        if (const auto free = module_.function<quorl::ReleaseTinyDownloader_fn>(release_export))
            free(downloader_);
        downloader_ = nullptr;
        initialised_ = false;
    }
    if (loaded_) {
        module_ = platform::Dynamic_library();
        loaded_ = false;
    }
}

void Tarnisdl_module::initialise() {
    if (initialised_)
        return;
    // A failed load leaves loaded_ false, so create_downloader yields null and the next call tries
    // loading again.
    if (!loaded_) {
        loaded_ = module_.load(library_file_);
        if (!loaded_)
            VLOG(error, "cannot load tarnisdl.dll");
    }
    create_downloader();
    if (downloader_ == nullptr) {
        VLOG(error, "cannot create download object");
        return;
    }
    VLOG(notice, "AddObserver quorl_downloader_:0x%0x", address_bits(observer_));
    // The observer is added before the settings, and initialised_ is set only after every step has
    // run.
    downloader_->AddObserver(observer_);
    VLOG(notice, "init quorl_downloader_");
    downloader_->SetMaxConnections(max_connections);
    downloader_->SetSpeedLimit(no_speed_limit);
    downloader_->SetStallTimeout(default_stall_timeout);
    initialised_ = true;
    VLOG(trace, "tarnisdl init success");
}

void Tarnisdl_module::create_downloader() {
    const auto create =
        loaded_ ? module_.function<quorl::CreateTinyDownloader_fn>(create_export) : nullptr;
    downloader_ = create != nullptr ? create() : nullptr;
    VLOG(notice, "create quorl downloader: 0x%0x", address_bits(downloader_));
}

}  // namespace omra_zast::upd_loader
