/*
 * Checks that band parameter identifiers are "b", the unpadded band number, an underscore and the
 * name.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

TEST (ParameterLayout, BandIdentifiersHaveNoPadding)
{
    EXPECT_EQ (VarnEQProcessor::bandParamID (10, "used"), "b10_used");
    EXPECT_EQ (VarnEQProcessor::bandParamID (0, "freq"), "b0_freq");
    // A negative band number keeps its minus sign.
    EXPECT_EQ (VarnEQProcessor::bandParamID (-1, "freq"), "b-1_freq");
}
