# varneq-snapshot: renders the editor at a width and skin, from a state file, to a PNG.
if(NOT TARGET varneq_editor)
    return()
endif()
add_executable(varneq-snapshot ${CMAKE_CURRENT_LIST_DIR}/Main.cpp)
target_link_libraries(varneq-snapshot PRIVATE varneq_editor)
target_compile_options(varneq-snapshot PRIVATE -Wall -Wextra)
