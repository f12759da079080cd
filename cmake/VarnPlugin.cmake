# The plug-in formats. The shared code target links the editor library (and through it the engine),
# so the engine sources and the JUCE modules are compiled once for every format, the tests and the
# tools; only the formats compile and link the editor.

set(VARNEQ_LV2_URI "https://brasksound.com/plugins/varneq")

juce_add_plugin(VarnEQ
    PRODUCT_NAME "Varn EQ"
    COMPANY_NAME "Brask Sound"
    COMPANY_WEBSITE "https://brasksound.com"
    # A mailto: URI: the LV2 metadata writes it as foaf:mbox <...>, where a bare address would be
    # read as a file beside the bundle (VST3 factories conventionally carry mailto: as well).
    COMPANY_EMAIL "mailto:support@brasksound.com"
    BUNDLE_ID "com.brasksound.varneq"
    PLUGIN_MANUFACTURER_CODE Brsk
    PLUGIN_CODE Varn
    FORMATS VST3 LV2 Standalone
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    COPY_PLUGIN_AFTER_BUILD FALSE
    VST3_CATEGORIES Fx EQ
    LV2URI "${VARNEQ_LV2_URI}"
    LV2_SHARED_LIBRARY_NAME VarnEQ)

# Debian's JUCE defines JucePlugin_LV2URI as the bare product name unless it is given here too.
target_compile_definitions(VarnEQ PUBLIC
    JucePlugin_LV2URI="${VARNEQ_LV2_URI}"
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0)

target_sources(VarnEQ PRIVATE source/plugin/PluginEntry.cpp source/plugin/VarnEQPlugin.cpp)
target_include_directories(VarnEQ PRIVATE source)

# The LV2 entry point is our own, around JUCE's wrapper: its entry is compiled under another name.
target_sources(VarnEQ_LV2 PRIVATE source/plugin/Lv2Entry.cpp)
target_compile_definitions(VarnEQ_LV2 PRIVATE lv2_descriptor=juce_lv2_descriptor)
target_link_libraries(VarnEQ PUBLIC varneq_editor)

# The JUCE modules, the engine and the editor come from static libraries built without JUCE's
# hidden-visibility presets, so without this the plug-in binaries would export every JUCE symbol.
# Exported inline statics (juce::var's type tables) are bound process-wide, so two JUCE plug-ins in
# one host process (say this VST3 and this LV2) would call into each other's JUCE and crash.
foreach(format_target IN ITEMS VarnEQ_VST3 VarnEQ_LV2)
    target_link_options(${format_target} PRIVATE "LINKER:--exclude-libs,ALL")
endforeach()

get_target_property(VARNEQ_LV2_BUNDLE VarnEQ_LV2 LIBRARY_OUTPUT_DIRECTORY)
add_custom_command(TARGET VarnEQ_LV2 POST_BUILD
    COMMAND ${CMAKE_COMMAND} "-DTTL=${VARNEQ_LV2_BUNDLE}/dsp.ttl"
            -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/RequireLv2AudioPorts.cmake"
    VERBATIM)
