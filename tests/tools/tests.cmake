# Tests of the command-line tools: they run the built executables as a user would and check the
# files they write.
if(TARGET varneq-render AND TARGET varneq-make-demo)
    add_executable(varneq_tool_tests
        ${CMAKE_CURRENT_LIST_DIR}/ToolTestSupport.cpp
        ${CMAKE_CURRENT_LIST_DIR}/RenderAudioTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/RenderStateTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/RenderErrorTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/RenderListenTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/MakeDemoTests.cpp)
    target_link_libraries(varneq_tool_tests PRIVATE varneq_test_support)
    target_compile_definitions(varneq_tool_tests PRIVATE
        VARNEQ_RENDER_EXE="$<TARGET_FILE:varneq-render>"
        VARNEQ_MAKE_DEMO_EXE="$<TARGET_FILE:varneq-make-demo>"
        VARNEQ_DEMO_ASSET="${PROJECT_SOURCE_DIR}/assets/demo.wav")
    add_dependencies(varneq_tool_tests varneq-render varneq-make-demo)
    gtest_discover_tests(varneq_tool_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS tools)
endif()
