# Real-host tests: the built VST3 and LV2 bundles loaded through JUCE's own plug-in hosting, as a
# host would load them. The executable links only the hosting build of JUCE, never the engine, so
# everything it sees comes through the plug-in formats.
if(NOT (TARGET VarnEQ_VST3 AND TARGET VarnEQ_LV2))
    return()
endif()

add_executable(varneq_host_tests
    ${CMAKE_CURRENT_LIST_DIR}/HostedPluginTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../support/TestMain.cpp)
target_link_libraries(varneq_host_tests PRIVATE varneq_hosting GTest::gtest)
target_compile_options(varneq_host_tests PRIVATE -Wall -Wextra)

# The bundles are rebuilt before the tests that load them.
add_dependencies(varneq_host_tests VarnEQ_VST3 VarnEQ_LV2)
target_compile_definitions(varneq_host_tests PRIVATE
    "VARNEQ_VST3_BUNDLE=\"$<GENEX_EVAL:$<TARGET_PROPERTY:VarnEQ_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>\""
    "VARNEQ_LV2_BUNDLE=\"$<GENEX_EVAL:$<TARGET_PROPERTY:VarnEQ_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>\"")

gtest_discover_tests(varneq_host_tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS host TIMEOUT 120)

# An LV2 host outside JUCE (lilv's lv2info) must find the bundle by its URI.
find_program(VARNEQ_LV2INFO lv2info)
add_test(NAME host.lv2info
    COMMAND ${CMAKE_COMMAND}
        "-DLV2INFO=${VARNEQ_LV2INFO}"
        "-DBUNDLE=$<GENEX_EVAL:$<TARGET_PROPERTY:VarnEQ_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>"
        -DURI=https://brasksound.com/plugins/varneq
        -P ${CMAKE_CURRENT_LIST_DIR}/RunLv2Info.cmake)
set_tests_properties(host.lv2info PROPERTIES LABELS host TIMEOUT 60)
