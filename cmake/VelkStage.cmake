# The build stages the install tree under <build>/stage, and `cmake --install` writes the
# same tree under its prefix, so every relative path the helper uses resolves in both.
set(VELK_STAGE_DIR ${CMAKE_BINARY_DIR}/stage)

# Places a built executable or shared library at <tree>/<subdir>.
function(velk_stage_target target subdir)
    set_target_properties(${target} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${VELK_STAGE_DIR}/${subdir}
        LIBRARY_OUTPUT_DIRECTORY ${VELK_STAGE_DIR}/${subdir})
    install(TARGETS ${target} RUNTIME DESTINATION ${subdir} LIBRARY DESTINATION ${subdir})
endfunction()

# Places source files (configuration, assets) at <tree>/<subdir>.
function(velk_stage_files subdir)
    foreach(file ${ARGN})
        get_filename_component(name ${file} NAME)
        configure_file(${file} ${VELK_STAGE_DIR}/${subdir}/${name} COPYONLY)
    endforeach()
    install(FILES ${ARGN} DESTINATION ${subdir})
endfunction()
