# The UI host's page bridge on any page request and any plugin answer, with the library's
# objects and the launcher mediator played by the host tests' fakes; and the download cache's
# file name for any URL.
set(plim_sys_fuzz_includes
    ${PROJECT_SOURCE_DIR}/modules/plim_sys/src
    ${PROJECT_SOURCE_DIR}/modules/plim_sys/tests
    ${PROJECT_SOURCE_DIR}/modules/zast_mediator/include
    ${PROJECT_SOURCE_DIR}/modules/upd_loader/include)
foreach(name plim_sys_page_request plim_sys_plugin_answer plim_sys_save_path)
    velk_add_fuzz_target(${name} LIBRARIES velk_plim_sys)
    target_include_directories(fuzz_${name} PRIVATE ${plim_sys_fuzz_includes})
endforeach()
