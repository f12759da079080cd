# An LV2 host that is not JUCE: lilv (Debian's liblilv-dev) with the LV2 headers, loading the built
# bundle as LV2 hosts do. Needs the bundle and lilv; without either the group is left out.
if(NOT (TARGET VarnEQ_LV2 AND TARGET varneq_lv2host))
    return()
endif()

add_executable(varneq_lv2host_tests
    ${CMAKE_CURRENT_LIST_DIR}/Lv2HostTests.cpp)
target_link_libraries(varneq_lv2host_tests PRIVATE varneq_lv2host varneq_engine GTest::gtest_main)
target_compile_options(varneq_lv2host_tests PRIVATE -Wall -Wextra)
add_dependencies(varneq_lv2host_tests VarnEQ_LV2)
target_compile_definitions(varneq_lv2host_tests PRIVATE
    "VARNEQ_LV2_BUNDLE=\"$<GENEX_EVAL:$<TARGET_PROPERTY:VarnEQ_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>\"")
gtest_discover_tests(varneq_lv2host_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS host TIMEOUT 120)
