# Ardour 7 as the host: run_ardour_test.py drives ardour7-lua (headless, Dummy backend) through
# session.lua and compares Ardour's bounces with varneq-render's; the driver's docstring lists the
# checks. Needs Debian's ardour package and /usr/bin/python3 with numpy and scipy; without them the
# group is left out.
if(NOT (TARGET VarnEQ_VST3 AND TARGET VarnEQ_LV2 AND TARGET varneq-render))
    return()
endif()

find_program(VARNEQ_ARDOUR_LUA ardour7-lua)
find_program(VARNEQ_ARDOUR_VST3_SCANNER ardour-vst3-scanner PATHS /usr/lib/ardour7 NO_DEFAULT_PATH)
find_program(VARNEQ_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT (VARNEQ_ARDOUR_LUA AND VARNEQ_ARDOUR_VST3_SCANNER AND VARNEQ_SYSTEM_PYTHON))
    message(STATUS "Ardour host tests left out: ardour7-lua, its VST3 scanner or /usr/bin/python3 not found")
    return()
endif()

foreach(format vst3 lv2)
    varneq_bundle_of(${format} bundle)
    add_test(NAME ardour.${format}
        COMMAND ${VARNEQ_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/run_ardour_test.py
            --format ${format}
            --bundle "${bundle}"
            --render $<TARGET_FILE:varneq-render>
            --ardour-lua ${VARNEQ_ARDOUR_LUA}
            --vst3-scanner ${VARNEQ_ARDOUR_VST3_SCANNER})
    # Each run starts Ardour twice (a few seconds each when idle); the timeout leaves room for a
    # loaded machine. The runs share nothing, so they may run in parallel.
    set_tests_properties(ardour.${format} PROPERTIES LABELS host TIMEOUT 600)
endforeach()
