// The check that state text is plain XML before the framework's parser sees it.

#include "state/StateXmlScanner.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

namespace
{
// Builds depth nested a elements, e.g. depth 2 gives <a><a></a></a>; 64 levels are accepted and 65
// refused, which pins the nesting limit between them.
juce::String nested (int depth)
{
    juce::String open, close;
    for (int i = 0; i < depth; ++i)
    {
        open << "<a>";
        close << "</a>";
    }
    return open + close;
}
} // namespace

TEST (StateXmlScanner, AcceptsWhatTheProductWrites)
{
    // Property text holding quotes, angle brackets, an ampersand, CR LF and a non-ASCII UTF-8
    // character makes createXml write escapes the scanner must accept.
    juce::ValueTree state ("PARAMS");
    state.setProperty ("presetName",
                       juce::String (juce::CharPointer_UTF8 ("Quotes \" ' & <angles> and\r\na new line, \xc3\xa9")), nullptr);
    juce::ValueTree param ("PARAM");
    param.setProperty ("id", "b0_gain", nullptr).setProperty ("value", 1.5, nullptr);
    state.appendChild (param, nullptr);
    juce::ValueTree grandMod ("GRANDMOD");
    grandMod.appendChild (juce::ValueTree ("ASSIGN"), nullptr);
    state.appendChild (grandMod, nullptr);

    auto xml = state.createXml();
    EXPECT_TRUE (varneq::state::isPlainStateXml (xml->toString()));                        // preset form
    // Line breaks between elements are optional to the scanner: both layouts of the same tree must
    // pass.
    EXPECT_TRUE (varneq::state::isPlainStateXml (xml->toString (juce::XmlElement::TextFormat().singleLine())));
}

TEST (StateXmlScanner, Cases)
{
    // Accepted cases cover a leading comment and declaration, CDATA, the five predefined entities,
    // numeric references and text after the root; refused ones include DOCTYPE, other named
    // entities, numeric references that are zero, a surrogate, above 0x10FFFF, eight digits long
    // or empty, and a processing instruction inside the root.
    struct Case
    {
        juce::String text;
        bool accepted;
    } cases[] = {
        { "<PARAMS/>", true },
        { "  <!-- before --> <?xml version=\"1.0\"?>\r\n<PARAMS a='1' b=\"2\"><!-- c --><![CDATA[<x>]]>text</PARAMS>", true },
        { "<PARAMS a=\"&amp;&lt;&gt;&quot;&apos;&#10;&#x1F600;\">&#65;</PARAMS>", true },
        { "<PARAMS></PARAMS> trailing text is never read", true },
        { nested (64), true },
        { nested (65), false },
        { "", false },
        { "text", false },
        { "<PARAMS>", false },
        { "<PARAMS></OTHER>", false },
        { "<a><b></a></b>", false },
        { "< PARAMS/>", false },
        { "<PARAMS a=1/>", false },
        { "<PARAMS a=\"x<y\"/>", false },
        { "<PARAMS a=\"1\"b=\"2\"/>", false },
        { "<PARAMS a=\"1/>", false },
        { "<!DOCTYPE x><PARAMS/>", false },
        { "<PARAMS>&nbsp;</PARAMS>", false },
        { "<PARAMS a=\"&custom;\"/>", false },
        { "<PARAMS>&#0;</PARAMS>", false },
        { "<PARAMS>&#xD800;</PARAMS>", false },
        { "<PARAMS>&#x110000;</PARAMS>", false },
        { "<PARAMS>&#12345678;</PARAMS>", false },
        { "<PARAMS>&#;</PARAMS>", false },
        { "<PARAMS><?pi?>text</PARAMS>", false },
        { "<PARAMS><!-- unterminated </PARAMS>", false },
        { "<PARAMS><![CDATA[ unterminated </PARAMS>", false },
        { "<PARAMS><!x/></PARAMS>", false },
    };
    // Failure messages show at most 80 characters: nested (65) alone is 455 characters long.
    for (const auto& c : cases)
        EXPECT_EQ (varneq::state::isPlainStateXml (c.text), c.accepted) << c.text.substring (0, 80);
}
