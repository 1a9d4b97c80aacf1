# One GoogleTest program per test source, so a test file builds and runs on its own:
# <prefix>_<file name>, linked to the given libraries.
function(velk_add_unit_tests prefix)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    foreach(source ${ARG_SOURCES})
        get_filename_component(name ${source} NAME_WE)
        set(target ${prefix}_${name})
        add_executable(${target} ${source})
        target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gtest_main)
        # The helpers every module's tests share, as "support/<name>.h".
        target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/common/tests)
        # What the code stores for the user (telemetry reports it could not deliver, crash
        # records) goes to the build tree, never to the real user's state folder.
        gtest_discover_tests(${target} TEST_PREFIX "${target}." DISCOVERY_TIMEOUT 30
            PROPERTIES TIMEOUT 120
                       ENVIRONMENT "XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state/${target}")
    endforeach()
endfunction()
