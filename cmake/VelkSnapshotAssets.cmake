# The snapshot decoration's assets in the helper's folder of the tree: the overlay images, the
# mode and map label table, and md5_check.json, the digests of the overlays that the download
# server offers (the web-service simulator serves the staged copy).
set(velk_snapshot_helper_dir apps/velk_helper)
file(GLOB velk_overlay_images CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/img/*.png)
velk_stage_files(${velk_snapshot_helper_dir}/assets/img ${velk_overlay_images})
velk_stage_files(${velk_snapshot_helper_dir}/assets ${PROJECT_SOURCE_DIR}/assets/snapshot_labels.json)

set(velk_md5_check_list ${VELK_STAGE_DIR}/${velk_snapshot_helper_dir}/md5_check.json)
add_custom_command(OUTPUT ${velk_md5_check_list}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${velk_md5_check_list}
            "-DIMAGES=${velk_overlay_images}"
            -P ${PROJECT_SOURCE_DIR}/cmake/velk_md5_check_list.cmake
    DEPENDS ${velk_overlay_images} ${PROJECT_SOURCE_DIR}/cmake/velk_md5_check_list.cmake
    COMMENT "Listing the overlay images' MD5 in md5_check.json"
    VERBATIM)
add_custom_target(velk_md5_check_list ALL DEPENDS ${velk_md5_check_list})
install(FILES ${velk_md5_check_list} DESTINATION ${velk_snapshot_helper_dir})
