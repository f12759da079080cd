# Runs lv2info on the plug-in's URI with LV2_PATH holding only the built bundle's folder, and fails
# unless lilv finds the plug-in there with its name, its author's URIs and its latency port.
if(NOT LV2INFO)
    message(FATAL_ERROR "lv2info is not installed (Debian package lilv-utils)")
endif()

get_filename_component(bundle_parent "${BUNDLE}" DIRECTORY)
set(ENV{LV2_PATH} "${bundle_parent}")

execute_process(COMMAND "${LV2INFO}" "${URI}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
message("${output}${errors}")

if(NOT result EQUAL 0)
    message(FATAL_ERROR "lv2info exited with ${result}")
endif()

foreach(expected
        "^${URI}\n"
        "\n[ \t]*Name:[ \t]+Varn EQ\n"
        "\n[ \t]*Author:[ \t]+Brask Sound\n"
        "\n[ \t]*Author Email:[ \t]+mailto:support@brasksound.com\n"
        "\n[ \t]*Author Homepage:[ \t]+https://brasksound.com\n"
        "\n[ \t]*Has latency:[ \t]+yes")
    if(NOT output MATCHES "${expected}")
        message(FATAL_ERROR "lv2info output does not match '${expected}'")
    endif()
endforeach()
