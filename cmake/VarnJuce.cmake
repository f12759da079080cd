# Compiles the JUCE modules once into static libraries that everything else links.
#
# varneq_juce       - the framework as the plug-in uses it (no plug-in hosting).
# varneq_juce_host  - the framework with VST3 and LV2 hosting, for the test hosts and the validator;
#                     it never goes into the plug-in itself.

set(VARNEQ_JUCE_CONFIG
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# juce::dsp::FFT stays on JUCE's own implementation (the editor's analyser uses it). JUCE could sit on
# FFTW (JUCE_DSP_USE_STATIC_FFTW), but it plans its real transforms in place and unaligned, and FFTW
# then allocates a buffer on every execution. The FIR engine calls FFTW itself instead
# (source/dsp/fir/FftwPlanner), with plans made on preparation for its own aligned buffers, so the
# audio thread only executes them.

function(varneq_add_juce_library name)
    cmake_parse_arguments(ARG "" "" "DEFINITIONS" ${ARGN})
    add_library(${name} STATIC)
    target_link_libraries(${name}
        PRIVATE
            juce::juce_audio_utils
            juce::juce_audio_processors
            juce::juce_audio_formats
            juce::juce_dsp
            juce::juce_gui_extra
            juce::juce_opengl
        PUBLIC
            juce::juce_recommended_config_flags
            juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_compile_definitions(${name} PUBLIC ${VARNEQ_JUCE_CONFIG} ${ARG_DEFINITIONS})
    # Consumers need the module headers and the module definitions, but not the module sources
    # (those are compiled here, once).
    target_include_directories(${name} INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} INTERFACE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)

    # The Standalone speaks JACK as well as ALSA (a JACK server, or PipeWire's JACK, is how most Linux
    # studios run). JUCE loads libjack at run time, so nothing links it; only this one module needs the
    # switch and the headers.
    set_source_files_properties("$CACHE{JUCE_MODULES_DIR}/juce_audio_devices/juce_audio_devices.cpp"
        PROPERTIES COMPILE_DEFINITIONS "JUCE_JACK=1;JUCE_JACK_CLIENT_NAME=\"Varn EQ\"")

    # A sanitizer build may leave modules the tests never run uninstrumented (GUI, devices, file
    # formats): under AddressSanitizer with UndefinedBehaviorSanitizer juce_gui_basics alone takes
    # four minutes to compile. The sanitizer runtime still covers the rest of the program.
    foreach(module IN LISTS VARNEQ_UNSANITIZED_JUCE_MODULES)
        set_source_files_properties("$CACHE{JUCE_MODULES_DIR}/${module}/${module}.cpp"
            PROPERTIES COMPILE_OPTIONS "-fno-sanitize=all")
    endforeach()
endfunction()

varneq_add_juce_library(varneq_juce DEFINITIONS JUCE_PLUGINHOST_VST3=0 JUCE_PLUGINHOST_LV2=0)

if(VARNEQ_BUILD_TESTS OR VARNEQ_BUILD_TOOLS)
    varneq_add_juce_library(varneq_juce_host DEFINITIONS JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1)
endif()
