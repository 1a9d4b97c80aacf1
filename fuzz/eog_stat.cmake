# The end-of-game statistics view's page services, with the plugin's in-memory UI and launcher.
velk_add_fuzz_target(eog_stat_service_body
    LIBRARIES velk_plugin velk_plim_sys velk_http_client velk_login_mgr velk_zast_mediator)
target_include_directories(fuzz_eog_stat_service_body PRIVATE
    ${PROJECT_SOURCE_DIR}/modules/velk_plugin/src ${PROJECT_SOURCE_DIR}/modules/velk_plugin/tests)
