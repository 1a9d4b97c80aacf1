# The UI library's packages in the helper's folder, where the library opens "root.plim" and
# the views' layouts, and the pages those layouts show below the folder's assets/pages/ (a
# relative page address resolves there unless tarnis.ini names a page server).
set(velk_ui_helper_dir apps/velk_helper)
file(GLOB velk_ui_packages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/ui/*.plim)
velk_stage_files(${velk_ui_helper_dir} ${velk_ui_packages})

file(GLOB_RECURSE velk_pages RELATIVE ${PROJECT_SOURCE_DIR}/assets/pages CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/assets/pages/*)
foreach(page ${velk_pages})
    get_filename_component(folder ${page} DIRECTORY)
    velk_stage_files(${velk_ui_helper_dir}/assets/pages/${folder}
        ${PROJECT_SOURCE_DIR}/assets/pages/${page})
endforeach()
