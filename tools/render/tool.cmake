# varneq-render: offline renderer that drives the processor over an audio file, as a host's bounce does.
add_executable(varneq-render
    ${CMAKE_CURRENT_LIST_DIR}/Main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RenderOptions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ParameterControl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Renderer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioFiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AifcFloatWriter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Console.cpp)
target_link_libraries(varneq-render PRIVATE varneq_presets)
target_compile_options(varneq-render PRIVATE -Wall -Wextra)
