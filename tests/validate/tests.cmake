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

# The long look for faults that take many settings to meet (a tail that never ends, a ring the
# reported tail misses): both bundles at the highest strictness with three seeds, a few minutes each.
# Not part of the default run: it skips unless VARNEQ_LONG_VALIDATE=1 (README: the command).
foreach(seed 31337 4242 90210)
    foreach(format vst3 lv2)
        varneq_bundle_of(${format} bundle)
        add_test(NAME validate.long.${format}.${seed}
            COMMAND sh -c "[ \"$VARNEQ_LONG_VALIDATE\" = 1 ] || exit 77; exec \"$0\" \"$@\""
                $<TARGET_FILE:varneq-validate> --format ${format} --seed ${seed} --strictness 10 --bundle "${bundle}")
        set_tests_properties(validate.long.${format}.${seed} PROPERTIES
            LABELS validate-long SKIP_RETURN_CODE 77 TIMEOUT 1800)
    endforeach()
endforeach()
