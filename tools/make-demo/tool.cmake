# varneq-make-demo: synthesises the demo clip shipped as assets/demo.wav.
add_executable(varneq-make-demo
    ${CMAKE_CURRENT_LIST_DIR}/Main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DemoClip.cpp)
target_link_libraries(varneq-make-demo PRIVATE varneq_juce)
target_compile_options(varneq-make-demo PRIVATE -Wall -Wextra)
