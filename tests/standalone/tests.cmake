# The Standalone as users run it on Linux: on a JACK server (here jackd's dummy backend, which keeps
# real time without a sound card), under a virtual display. run_jack_test.py says what it checks.
# Needs jackd, its example clients (jack_metro, jack_rec, jack_lsp, jack_connect) and /usr/bin/python3
# with numpy and scipy; without them the test is left out.
if(NOT TARGET VarnEQ_Standalone)
    return()
endif()

find_program(VARNEQ_JACKD jackd)
find_program(VARNEQ_XVFB_RUN xvfb-run)
find_program(VARNEQ_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT (VARNEQ_JACKD AND VARNEQ_XVFB_RUN AND VARNEQ_SYSTEM_PYTHON))
    message(STATUS "Standalone JACK test left out: jackd, xvfb-run or /usr/bin/python3 not found")
    return()
endif()

add_test(NAME standalone.jack
    COMMAND ${VARNEQ_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/run_jack_test.py
        --standalone $<TARGET_FILE:VarnEQ_Standalone>)
set_tests_properties(standalone.jack PROPERTIES LABELS host TIMEOUT 300)
