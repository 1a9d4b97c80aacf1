# The fuzz build: every project library carries libFuzzer's coverage hooks and both sanitizers,
# so a fault anywhere under a target stops it with a report. Only clang has libFuzzer.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELK_FUZZ needs clang (cmake --preset fuzz)")
endif()

set(VELK_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all)
add_compile_options(-fsanitize=fuzzer-no-link ${VELK_FUZZ_SANITIZERS} -fno-omit-frame-pointer)
add_link_options(${VELK_FUZZ_SANITIZERS})

# A libFuzzer program fuzz_<name> from fuzz/<name>.cpp, linked to the given libraries; its seed
# corpus is fuzz/corpus/<name>/.
function(velk_add_fuzz_target name)
    cmake_parse_arguments(ARG "" "" "LIBRARIES" ${ARGN})
    set(target fuzz_${name})
    add_executable(${target} ${name}.cpp)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
    set_property(GLOBAL APPEND PROPERTY VELK_FUZZ_TARGETS ${target})
endfunction()
