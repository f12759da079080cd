# Concurrency of the processor: the control tick on the message thread against processBlock on an
# audio thread, state loads from a host thread during playback and offline rendering, and the
# assignment list edited on the message thread while an offline render runs the control tick on the
# audio thread. Their own small executable, so that scripts/test-tsan.sh can build and run just these
# under ThreadSanitizer.
add_executable(varneq_concurrency_tests
    ${CMAKE_CURRENT_LIST_DIR}/OfflineAssignmentRaceTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlaybackConcurrencyTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../support/TestMain.cpp)
target_include_directories(varneq_concurrency_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(varneq_concurrency_tests PRIVATE varneq_engine GTest::gtest)
gtest_discover_tests(varneq_concurrency_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS concurrency)
