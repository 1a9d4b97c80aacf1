#pragma once

// The host's side of the UI library, for tests: the library loaded as the helper loads it, a
// file system serving files from memory, published in the host's block as the helper
// publishes its services, and a listener that records what it hears.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/shared_memory.h"
#include "tarnis/common_file_sys.h"
#include "tarnis/setting.h"
#include "tarnis/ui_lib.h"
#include "tarnis_headless.h"
#include "utf16_text.h"

namespace ui_test {

inline std::string utf8(const char16_t* text) {
    return text != nullptr ? tarnis_fact::to_utf8(text).value_or("<not UTF-16>") : "<null>";
}

// Files by path; downloads finish when the test says so.
class Memory_file_sys final : public Tarnis::ICommonFileSys {
public:
    std::map<std::u16string, std::string> files;
    // URL -> where the cache has it already.
    std::map<std::u16string, std::u16string> cached;
    std::vector<std::u16string> asked_urls;

    std::intptr_t Open(const char16_t* path) override {
        const auto found = files.find(path);
        if (found == files.end()) {
            return Tarnis::invalid_file_handle;
        }
        open_[++last_handle_] = {found->second, 0};
        return last_handle_;
    }
    std::uint32_t Read(std::intptr_t handle, void* buffer, std::uint32_t count) override {
        Open_file& file = open_.at(handle);
        const std::size_t n = std::min<std::size_t>(count, file.text.size() - file.offset);
        std::memcpy(buffer, file.text.data() + file.offset, n);
        file.offset += n;
        return static_cast<std::uint32_t>(n);
    }
    std::uint32_t GetSize(std::intptr_t handle) override {
        return static_cast<std::uint32_t>(open_.at(handle).text.size());
    }
    void Close(std::intptr_t handle) override { open_.erase(handle); }
    void AddDownloadListener(Tarnis::IDownloadListener* listener) override {
        listeners_.push_back(listener);
    }
    void RemoveDownloadListener(Tarnis::IDownloadListener* listener) override {
        std::erase(listeners_, listener);
    }
    bool DownloadFile(const char16_t* url, std::int32_t* task_id, std::int32_t* present) override {
        asked_urls.emplace_back(url);
        *present = 0;
        if (const auto found = cached.find(url); found != cached.end()) {
            *present = 1;
            *task_id = Tarnis::download_already_present;
            notify(found->second, *task_id, 0);
            return true;
        }
        *task_id = ++last_task_;
        return true;
    }
    std::int32_t Reserved(std::uintptr_t, std::uintptr_t, std::uintptr_t) override { return 0; }
    void OnDownloadProgress(std::int32_t,
                            std::uint32_t,
                            std::int64_t,
                            std::int64_t,
                            std::int64_t,
                            std::int64_t,
                            std::int64_t) override {}
    void OnDownloadFinished(std::int32_t,
                            std::uint32_t,
                            std::int32_t,
                            std::int64_t,
                            std::int64_t) override {}

    std::int32_t last_task() const { return last_task_; }
    std::size_t open_handles() const { return open_.size(); }
    std::size_t listeners() const { return listeners_.size(); }
    void notify(const std::u16string& save_path, std::int32_t task_id, std::int32_t code) {
        for (Tarnis::IDownloadListener* listener : std::vector(listeners_)) {
            listener->OnDownloadFinished(save_path.c_str(), task_id, code);
        }
    }

private:
    struct Open_file {
        std::string text;
        std::size_t offset;
    };
    std::map<std::intptr_t, Open_file> open_;
    std::intptr_t last_handle_ = 0;
    std::int32_t last_task_ = 0;
    std::vector<Tarnis::IDownloadListener*> listeners_;
};

class Fake_setting final : public Tarnis::ISetting {
public:
    explicit Fake_setting(Tarnis::ICommonFileSys* file_sys) : file_sys_(file_sys) {}
    void* GetReserved() override { return nullptr; }
    Tarnis::IUILuaScriptManager* GetScriptManager() override { return nullptr; }
    Tarnis::ICommonFileSys* GetFileSys() override { return file_sys_; }
    Tarnis::IAlloc* GetAlloc() override { return nullptr; }
    Tarnis::ISystemApiManager* GetSystemApiManager() override { return nullptr; }
    Tarnis::IAudioPlayer* GetAudioPlayer() override { return nullptr; }

private:
    Tarnis::ICommonFileSys* file_sys_;
};

// Writes bytes into a shared-memory object named after this process, as the helper publishes
// its records, and takes the name away at the end.
class Published_object {
public:
    Published_object(std::string name, const void* bytes, std::size_t size)
        : name_(std::move(name)) {
        EXPECT_EQ(object_.create_or_open(name_, false, size), 0) << object_.refusal();
        void* view = object_.map(0, size);
        EXPECT_NE(view, nullptr);
        if (view != nullptr) {
            std::memcpy(view, bytes, size);
            platform::Shm_object::unmap(view, size);
        }
    }
    ~Published_object() { platform::remove_shm_object(name_); }
    Published_object(const Published_object&) = delete;
    Published_object& operator=(const Published_object&) = delete;

private:
    std::string name_;
    platform::Shm_object object_;
};

inline std::string host_block_name() {
    return std::to_string(::getpid()) + "PLIM_Share_Mem";
}

// A host's file system as the library finds it.
struct Published_host {
    Memory_file_sys file_sys;
    Fake_setting setting{&file_sys};
    Tarnis::ISetting* setting_address = &setting;
    Published_object block{host_block_name(), &setting_address, sizeof setting_address};
};

struct Heard {
    std::uint32_t object_id;
    std::uint32_t code;
    std::string function;
    std::string json;
};

class Recording_listener final : public Tarnis::IUILibEvent {
public:
    std::vector<Heard> heard;
    // Runs after each event is recorded.
    std::function<void(std::uint32_t object_id)> then;

    std::int32_t GetState() override { return 0; }
    void OnEvent(std::uint32_t object_id, Tarnis::IEvent* event) override {
        heard.push_back({object_id, event->GetCode(4, 0),
                         utf8(event->GetString(Tarnis::event_key_function_name)),
                         utf8(event->GetString(Tarnis::event_key_json_param))});
        if (then) {
            then(object_id);
        }
    }
    void OnPluginCmdArrive(const char*,
                           std::int32_t,
                           const char*,
                           std::size_t,
                           std::uint32_t) override {}
    void OnReserved(std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t) override {}
};

// The library file with its factory and hooks; components released by the factory's rule.
class Loaded_library {
public:
    Loaded_library() {
        EXPECT_TRUE(library_.load(VELK_UI_LIBRARY_FILE)) << library_.error();
        create_component =
            library_.function<Tarnis::CreateComponentFunction>(Tarnis::create_component_symbol);
        page_call = library_.function<TarnisHeadlessPageCallFn>(tarnis_headless_page_call_symbol);
        take_script_calls = library_.function<TarnisHeadlessTakeScriptCallsFn>(
            tarnis_headless_take_script_calls_symbol);
        if (create_component != nullptr) {
            factory = static_cast<Tarnis::ITarnisComponentFactory*>(
                create_component(Tarnis::component_factory_id, 0));
        }
    }

    struct Release {
        Tarnis::ITarnisComponentFactory* factory;
        void operator()(Tarnis::IUILib* lib) const {
            if (factory->ReleaseComponent(lib) == 0) {
                lib->Release(0);
            }
        }
    };
    using Ui_lib = std::unique_ptr<Tarnis::IUILib, Release>;

    Ui_lib create_ui_lib() {
        auto* lib = static_cast<Tarnis::IUILib*>(factory->CreateComponent(Tarnis::ui_lib_id, 0));
        EXPECT_NE(lib, nullptr);
        if (lib != nullptr) {
            EXPECT_EQ(lib->Initialize(0), 0);
        }
        return Ui_lib(lib, Release{factory});
    }

    // Every recorded ExecuteJS call, in order.
    struct Script_call {
        std::uint32_t object_id;
        std::string function;
        std::string parameter;
        bool operator==(const Script_call&) const = default;
    };
    std::vector<Script_call> script_calls() {
        std::vector<Script_call> calls;
        take_script_calls(
            [](void* context, std::uint32_t id, const char* function, const char* parameter) {
                static_cast<std::vector<Script_call>*>(context)->push_back(
                    {id, function, parameter});
            },
            &calls);
        return calls;
    }

    Tarnis::CreateComponentFunction create_component = nullptr;
    TarnisHeadlessPageCallFn page_call = nullptr;
    TarnisHeadlessTakeScriptCallsFn take_script_calls = nullptr;
    Tarnis::ITarnisComponentFactory* factory = nullptr;

private:
    platform::Dynamic_library library_;
};

}  // namespace ui_test
