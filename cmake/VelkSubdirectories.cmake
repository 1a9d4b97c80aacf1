# Adds every child folder of the current one that has a CMakeLists.txt, so a new module,
# stand-in or tool needs no edit of its parent.
function(velk_add_child_directories)
    file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child ${children})
        if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# A component module registers itself with the registry during static initialisation, so
# the helper links all of its object files: nothing else refers to them.
function(velk_component_module target)
    set_property(GLOBAL APPEND PROPERTY VELK_COMPONENT_MODULES ${target})
endfunction()
