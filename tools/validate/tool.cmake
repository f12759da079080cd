# varneq-validate: loads the built bundles through JUCE's plug-in hosting (never the engine) and runs
# them through every host configuration with random automation, state loads and output checks.
# It shares the bundle loading of the host tests (hosting/).
add_executable(varneq-validate
    ${CMAKE_CURRENT_LIST_DIR}/Main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Validator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Plan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProductParameters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LevelBound.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Signals.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Report.cpp)
target_link_libraries(varneq-validate PRIVATE varneq_hosting)
target_compile_options(varneq-validate PRIVATE -Wall -Wextra)
