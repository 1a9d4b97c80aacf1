# One GoogleTest program per test source, so a test file builds and runs on its own:
# <prefix>_<file name>, linked to the given libraries.
function(velk_add_unit_tests prefix)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    foreach(source ${ARG_SOURCES})
        get_filename_component(name ${source} NAME_WE)
        set(target ${prefix}_${name})
        add_executable(${target} ${source})
        target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gtest_main)
        gtest_discover_tests(${target} TEST_PREFIX "${target}." DISCOVERY_TIMEOUT 30
            PROPERTIES TIMEOUT 120)
    endforeach()
endfunction()
