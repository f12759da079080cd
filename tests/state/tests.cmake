# Concurrency of the modulation model: the assignment list edited on the message thread while an
# offline render runs the control tick on the audio thread. Its own small executable, so that
# scripts/test-tsan.sh can build and run just this under ThreadSanitizer.
add_executable(varneq_offline_race_tests
    ${CMAKE_CURRENT_LIST_DIR}/OfflineAssignmentRaceTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../support/TestMain.cpp)
target_include_directories(varneq_offline_race_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(varneq_offline_race_tests PRIVATE varneq_plugin_code GTest::gtest)
gtest_discover_tests(varneq_offline_race_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS concurrency)
