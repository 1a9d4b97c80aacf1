#include "login_library.h"

#include <cstddef>
#include <filesystem>

#include "logging/log.h"
#include "platform/ini_file.h"
#include "text/path_helpers.h"

namespace omra_zast::login_mgr {

namespace {

constexpr char settings_file_name[] = "tarnis.ini";
constexpr char default_library_path[] = "login\\LMLogin.dll";
constexpr std::size_t library_path_size = 260;
// What GetProcAddress reports for a missing export (ERROR_PROC_NOT_FOUND); dlsym gives no
// error number of its own.
constexpr unsigned export_not_found = 127;

std::string configured_library_path(const std::string& executable_path) {
    std::string settings_file;
    common::resolve_beside(executable_path, settings_file_name, settings_file);
    std::string path = platform::get_private_profile_string("login", "dll_path", "", settings_file,
                                                            library_path_size);
    VLOG_FMT(trace, "[Login_mgr]init login_dll_path={}", path);
    return path.empty() ? default_library_path : path;
}

bool load_module(const std::string& executable_path, platform::Dynamic_library& module) {
    const std::string configured = configured_library_path(executable_path);
    std::string joined;
    if (!common::resolve_beside(executable_path, configured, joined)) {
        VLOG_FMT(error, "[Login_mgr]init lmlogin_module_ = NULL, err={}, dll_path:{}", "not a path",
                 configured);
        return false;
    }
    const std::string file = platform::library_file_for(joined).string();
    VLOG_FMT(trace, "[Login_mgr]init login_dll_path_u16={}", file);
    if (!module.load(file)) {
        VLOG_FMT(error, "[Login_mgr]init lmlogin_module_ = NULL, err={}, dll_path:{}",
                 module.error(), file);
        return false;
    }
    return true;
}

bool resolve_exports(Login_library& library) {
    library.get_login = library.module.function<lml::LMLoginGetLogin>(lml::get_login_export);
    if (library.get_login == nullptr) {
        VLOG_FMT(error, "[Login_mgr]init lm_login_get_login_fun_ = NULL, err={}", export_not_found);
        return false;
    }
    library.exit_login = library.module.function<lml::LMLoginExit>(lml::exit_export);
    if (library.exit_login == nullptr) {
        VLOG(error, "init lm_login_exit_fun_ = NULL, err=%u", export_not_found);
        return false;
    }
    library.set_log_callback =
        library.module.function<lml::LMLoginSetLogCallBack>(lml::set_log_callback_export);
    if (library.set_log_callback == nullptr) {
        VLOG(error, "init lm_login_set_log_callback_fun_ = NULL, err=%u", export_not_found);
        return false;
    }
    return true;
}

}  // namespace

bool load_login_library(const std::string& executable_path, Login_library& library) {
    return load_module(executable_path, library.module) && resolve_exports(library);
}

}  // namespace omra_zast::login_mgr
