#pragma once

// One object of the library: the root, a web window, or the web view inside a web window.

#include <cstdint>
#include <memory>
#include <vector>

#include "native_part.h"
#include "tarnis/ui_lib.h"

namespace tarnis_fact {

class Object_tree;

enum class Object_kind { root, web_window, web_view };

class Ui_object final : public Tarnis::IUIObject {
public:
    Ui_object(Object_tree& tree,
              std::uint32_t id,
              std::uint32_t parent_id,
              Object_kind kind,
              const Tarnis::TRect& rect,
              bool visible,
              std::unique_ptr<Native_part> native);
    ~Ui_object();
    Ui_object(const Ui_object&) = delete;
    Ui_object& operator=(const Ui_object&) = delete;

    std::uint32_t GetId() override { return id_; }
    bool GetRect(Tarnis::TRect* rect, std::uintptr_t reserved) override;
    bool SetRect(const Tarnis::TRect& rect) override;
    void SetVisible(bool visible) override;
    Tarnis::IUIObject* GetChild() override;
    std::uintptr_t GetHwnd() override;
    // False for the root, which shows no page, and for texts that are not UTF-16.
    bool ExecuteJS(const char16_t* function_name, const char16_t* parameter) override;

    std::uint32_t id() const { return id_; }
    std::uint32_t parent_id() const { return parent_id_; }
    Object_kind kind() const { return kind_; }
    bool visible() const { return visible_; }
    const std::vector<std::uint32_t>& children() const { return children_; }
    void add_child(std::uint32_t id) { children_.push_back(id); }
    void remove_child(std::uint32_t id);

private:
    Object_tree& tree_;
    const std::uint32_t id_;
    const std::uint32_t parent_id_;
    const Object_kind kind_;
    Tarnis::TRect rect_;
    bool visible_;
    std::vector<std::uint32_t> children_;
    std::unique_ptr<Native_part> native_;
};

}  // namespace tarnis_fact
