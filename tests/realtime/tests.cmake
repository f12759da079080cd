# Real-time safety of processBlock: its own executable, because it replaces the C library's
# allocation and locking functions with counting ones (RealtimeChecker.cpp). Sanitizers bring their
# own versions of these, so the sanitizer builds leave this group out.
if(VARNEQ_SANITIZER)
    return()
endif()

add_executable(varneq_realtime_tests
    ${CMAKE_CURRENT_LIST_DIR}/RealtimeChecker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RealtimeSafetyTests.cpp)
target_include_directories(varneq_realtime_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(varneq_realtime_tests PRIVATE varneq_test_support ${CMAKE_DL_LIBS})
target_compile_options(varneq_realtime_tests PRIVATE -Wall -Wextra)
gtest_discover_tests(varneq_realtime_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS realtime TIMEOUT 300)
