# The UI library stand-in's package reader on any package file and any layout path.
velk_add_fuzz_target(ui_library_package LIBRARIES velk_ui_library_core)
# The page address a layout's URL resolves to.
velk_add_fuzz_target(ui_library_page_url LIBRARIES velk_ui_library_core)
