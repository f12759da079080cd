# The validator on both built bundles, at a moderate strictness with fixed seeds so that CI runs are
# repeatable (README: a longer run with other seeds). A failure prints the seed and the step.
if(NOT (TARGET varneq-validate AND TARGET VarnEQ_VST3 AND TARGET VarnEQ_LV2))
    return()
endif()

set(VARNEQ_VALIDATE_STRICTNESS 5 CACHE STRING "Strictness of the validator runs in CTest (1..10)")

add_test(NAME validate.vst3
    COMMAND varneq-validate --format vst3 --seed 7001 --strictness ${VARNEQ_VALIDATE_STRICTNESS}
        --bundle "$<GENEX_EVAL:$<TARGET_PROPERTY:VarnEQ_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
add_test(NAME validate.lv2
    COMMAND varneq-validate --format lv2 --seed 7002 --strictness ${VARNEQ_VALIDATE_STRICTNESS}
        --bundle "$<GENEX_EVAL:$<TARGET_PROPERTY:VarnEQ_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>")
set_tests_properties(validate.vst3 validate.lv2 PROPERTIES LABELS validate TIMEOUT 900)
