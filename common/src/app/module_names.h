#pragma once

// The module names components are known by. Components look each other up with these, so a
// name is written once here rather than as a literal at every call site.

namespace omra_zast::common::module_names {

inline constexpr char bin_mgr[] = "bin_mgr";
inline constexpr char cfg_mgr[] = "cfg_mgr";
inline constexpr char download_mgr[] = "download_mgr";
inline constexpr char fib_ui[] = "fib_ui";
inline constexpr char login_mgr[] = "login_mgr";
inline constexpr char mira_data_center[] = "mira_data_center";
inline constexpr char mira_plugin[] = "mira_plugin";
inline constexpr char mira_userinfo_mgr[] = "mira_userinfo_mgr";
inline constexpr char main_runner_host[] = "main_runner_host";
inline constexpr char server_proxy_tlb[] = "server_proxy_tlb";
inline constexpr char zast_mediator[] = "zast_mediator";
inline constexpr char ui_component[] = "ui_component";
inline constexpr char upd_loader[] = "upd_loader";
inline constexpr char fib_win[] = "fib_win";

}  // namespace omra_zast::common::module_names
