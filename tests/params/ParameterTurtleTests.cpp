// The parameters' description for LV2 hosts: values in the plain units the plug-in exchanges.
#include "params/ParameterTurtle.h"

#include <gtest/gtest.h>

namespace
{
// Returns the Turtle block of one parameter, from "plug:id" up to and including its closing "
// .\n", or an empty string if no line is exactly that subject. Because the newline must follow the
// id, "b0_q" never matches the start of a longer id.
std::string blockOf (const std::string& turtle, const std::string& id)
{
    const auto start = turtle.find ("plug:" + id + "\n");
    if (start == std::string::npos)
        return {};
    // The + 3 keeps the " .\n" terminator inside the returned block.
    return turtle.substr (start, turtle.find (" .\n", start) + 3 - start);
}
} // namespace

TEST (ParameterTurtle, DescribesUnitsScalesAndNamedValuesInPlainUnits)
{
    const auto turtle = varneq::params::parameterTurtle ("plug");
    // Each case lists substrings that must appear in that parameter's block, so the order of lines
    // and any other lines are left free.
    const struct
    {
        const char* id;
        std::vector<std::string> contains;
    } cases[] = {
        { "b0_freq", { "rdfs:label \"Band 1 freq\"", "lv2:default 1000", "lv2:minimum 20", "lv2:maximum 20000", "units:unit units:hz",
                       "pprop:logarithmic" } },
        { "b19_gain", { "rdfs:label \"Band 20 gain\"", "lv2:minimum -30", "units:unit units:db" } },
        { "b3_time", { "units:unit units:ms", "lv2:minimum -1000" } },
        { "mix", { "units:unit units:pc", "lv2:maximum 100" } },
        // A choice's names sit at the indices the plug-in takes; a switch's at 0 and 1.
        { "b0_shape", { "lv2:enumeration", "[ rdfs:label \"Bell\" ; rdf:value 0 ]", "[ rdfs:label \"Notch\" ; rdf:value 10 ]",
                        "lv2:maximum 10" } },
        { "b0_on", { "lv2:toggled", "lv2:default 1", "[ rdfs:label \"On\" ; rdf:value 1 ]" } },
    };
    for (const auto& c : cases)
    {
        const auto block = blockOf (turtle, c.id);
        // ASSERT ends the test here, so a missing block is reported once and not as a failure for
        // every expected line.
        ASSERT_FALSE (block.empty()) << c.id;
        for (const auto& text : c.contains)
            EXPECT_NE (block.find (text), std::string::npos) << c.id << " lacks " << text << " in\n" << block;
    }
    // Q has no unit; an empty block would also pass this check.
    EXPECT_EQ (blockOf (turtle, "b0_q").find ("units:unit"), std::string::npos);
}

TEST (ParameterTurtle, ReplacesOnlyTheParametersBlocks)
{
    // A stale b0_shape block, a non-plug-in subject "plug:other", and the plug-in's own
    // description after them.
    const std::string before = "@prefix plug: <urn:x:> .\n\nplug:b0_shape\n\ta lv2:Parameter ;\n\trdfs:label \"old\" ;\n"
                               "\tlv2:scalePoint [ rdf:value 0.1 ] .\n\nplug:other\n\ta lv2:Parameter ;\n\trdfs:label \"kept\" .\n\n"
                               "<urn:x>\n\ta lv2:Plugin .\n";
    const auto after = varneq::params::replaceParameterTurtle (before, "plug");
    EXPECT_EQ (after.find ("\"old\""), std::string::npos);
    EXPECT_NE (after.find ("[ rdfs:label \"Flat Bell\" ; rdf:value 1 ]"), std::string::npos);
    // The block that is not replaced and the text after it must come through byte for byte and in
    // place.
    EXPECT_NE (after.find ("plug:other\n\ta lv2:Parameter ;\n\trdfs:label \"kept\" .\n\n<urn:x>\n\ta lv2:Plugin .\n"),
               std::string::npos);
    // The first 24 characters are the prefix line "@prefix plug: <urn:x:> ." without its newline.
    EXPECT_EQ (after.substr (0, 24), before.substr (0, 24));
}
