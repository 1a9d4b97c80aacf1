# Writes the project version into an ELF note of the target ("VELK", type 1, four 16-bit
# numbers), which is where the helper and its peers read a binary's file version.
function(velk_add_version_note target)
    set(VELK_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
    set(VELK_VERSION_MINOR ${PROJECT_VERSION_MINOR})
    set(VELK_VERSION_BUILD ${PROJECT_VERSION_PATCH})
    set(VELK_VERSION_REVISION ${PROJECT_VERSION_TWEAK})
    if(NOT VELK_VERSION_REVISION)
        set(VELK_VERSION_REVISION 0)
    endif()
    set(out ${CMAKE_BINARY_DIR}/version_note/${target}_version_note.cpp)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version_note.cpp.in ${out} @ONLY)
    target_sources(${target} PRIVATE ${out})
endfunction()
