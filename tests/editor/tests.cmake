# The editor, headless: a processor with its editor sized but never put on the desktop, driven by
# synthetic mouse gestures (EditorHarness.h), plus pictures rendered by the snapshot tool.
add_executable(varneq_editor_tests
    ${CMAKE_CURRENT_LIST_DIR}/BandDeletionTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BandPanelTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BottomBarTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DepthRingTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DisplayModulationTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DrawFitTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorKeysTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorShellTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EqDisplayRenderingTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EqDisplayTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FloatingPanelsRenderingTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LookTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MasterSectionTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MatrixPanelTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModAssignTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModSourceColourTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModSectionTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OverlayMenuTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PanelPlacementTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ParameterTableTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PresetEditorTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RenderingTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScrollComboTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SelectionFollowTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SerialReorderPanelTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SkinPerEditorTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SpectrumLevelsTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextFitTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ValueEditingTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../support/TestMain.cpp)
target_include_directories(varneq_editor_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(varneq_editor_tests PRIVATE varneq_editor GTest::gtest)
target_compile_options(varneq_editor_tests PRIVATE -Wall -Wextra)
target_compile_definitions(varneq_editor_tests PRIVATE VARNEQ_TEST_VERSION="${PROJECT_VERSION}")
if(TARGET varneq-snapshot)
    add_dependencies(varneq_editor_tests varneq-snapshot)
    target_compile_definitions(varneq_editor_tests PRIVATE "VARNEQ_SNAPSHOT_TOOL=\"$<TARGET_FILE:varneq-snapshot>\"")
endif()
gtest_discover_tests(varneq_editor_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS editor TIMEOUT 300)
