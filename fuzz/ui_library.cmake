# The UI library stand-in's package reader on any package file and any layout path.
velk_add_fuzz_target(ui_library_package LIBRARIES velk_ui_library_core)
# The page address a layout's URL resolves to.
velk_add_fuzz_target(ui_library_page_url LIBRARIES velk_ui_library_core)
# Whose documents are a page's own: the page URL and a document URI, one line each.
velk_add_fuzz_target(ui_library_page_origin LIBRARIES velk_ui_library_core)
