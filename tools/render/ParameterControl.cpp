/*
 * Connects command-line text to the processor. Parameters are found by identifier, and text
 * becomes a plain value by the parameter's kind (choice, switch or ranged float). That value is
 * then applied as a normalised value through setValueNotifyingHost. Presets and state blocks reach
 * the processor only as the binary block setStateInformation takes, after their root element has
 * been checked. Every failure returns a one-line Result, while an out-of-range value is clamped
 * and reported as a warning. Listing functions print parameters and factory presets.
 */
#include "ParameterControl.h"

#include "Console.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetState.h"
#include "state/PluginState.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace varneq::render
{
namespace
{
// The root tag that both preset XML and saved state blocks must carry before they are handed to
// the processor.
const juce::Identifier kStateRootType { "PARAMS" };

juce::String formatNumber (double value)
{
    char text[32];
    // Six significant digits, so 0.1 prints as "0.1" and 1234567 as "1.23457e+06".
    std::snprintf (text, sizeof (text), "%.6g", value);
    return text;
}

// A number that uses the whole text ("12", "-6.5", "1e3"), and nothing else.
bool parseNumber (const juce::String& text, double& value)
{
    const auto utf8 = text.trim().toStdString();
    if (utf8.empty())
        return false;

    char* end = nullptr;
    errno = 0;
    // errno catches out-of-range text such as "1e999". The end check refuses trailing text ("12dB"
    // stops at 'd'), and isfinite refuses the "inf" and "nan" that strtod accepts.
    value = std::strtod (utf8.c_str(), &end);
    return errno == 0 && end != utf8.c_str() && *end == 0 && std::isfinite (value);
}

juce::String describeRange (const juce::RangedAudioParameter& parameter)
{
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        return "choice 0 .. " + juce::String (choice->choices.size() - 1) + ": "
               + choice->choices.joinIntoString (" | ");

    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return "bool off | on";

    const auto& range = parameter.getNormalisableRange();
    return "float " + formatNumber (range.start) + " .. " + formatNumber (range.end) + " (step "
           + formatNumber (range.interval) + ", skew " + formatNumber (range.skew) + ")";
}

juce::String describeDefault (const juce::RangedAudioParameter& parameter)
{
    // The default is stored normalised, so it is converted to plain units before printing.
    const float plain = parameter.convertFrom0to1 (parameter.getDefaultValue());

    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
    {
        // A choice's plain value is its index, held in a float, so it is rounded before indexing
        // the labels.
        const int index = juce::roundToInt (plain);
        return juce::String (index) + " (" + choice->choices[index] + ")";
    }

    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return plain > 0.5f ? "on" : "off";

    return formatNumber (plain);
}

juce::Result parseChoice (const juce::AudioParameterChoice& choice, const juce::String& text, float& plain,
                          juce::String& warning)
{
    const int last = choice.choices.size() - 1;

    double number = 0.0;
    if (parseNumber (text, number))
    {
        // "2.0" is accepted as index 2, but "1.5" is refused.
        if (number != std::floor (number))
            return juce::Result::fail ("a choice index must be a whole number");

        // With four choices (last = 3), "7" becomes 3 and "-1" becomes 0, each with a warning
        // naming the label used.
        const double clamped = juce::jlimit (0.0, (double) last, number);
        if (clamped != number)
            warning = "index " + text.trim() + " is outside 0 .. " + juce::String (last) + "; using "
                      + juce::String ((int) clamped) + " (" + choice.choices[(int) clamped] + ")";
        plain = (float) clamped;
        return juce::Result::ok();
    }

    // An exact-case label match is tried first, and only then a case-insensitive one. So when two
    // labels differ only by case, the one typed exactly wins.
    int index = choice.choices.indexOf (text, false);
    if (index < 0)
        index = choice.choices.indexOf (text, true);
    if (index < 0)
        return juce::Result::fail ("expected an index 0 .. " + juce::String (last) + " or one of "
                                   + choice.choices.joinIntoString (", "));
    plain = (float) index;
    return juce::Result::ok();
}

juce::Result parseSwitch (const juce::String& text, float& plain)
{
    // Trimmed and lowercased, so "ON" and " true " are accepted too.
    const auto word = text.trim().toLowerCase();
    if (word == "1" || word == "true" || word == "on")
        plain = 1.0f;
    else if (word == "0" || word == "false" || word == "off")
        plain = 0.0f;
    else
        return juce::Result::fail ("expected 0, 1, true, false, on or off");
    return juce::Result::ok();
}
} // namespace

void listParameters (juce::AudioProcessor& processor, std::ostream& out)
{
    // Only ranged parameters are listed; any other kind is skipped. The name is cut to at most 256
    // characters.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            out << ranged->getParameterID() << '\t' << ranged->getName (256) << '\t' << describeRange (*ranged) << '\t'
                << describeDefault (*ranged) << '\n';
}

juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    // Linear search with a case-sensitive comparison; the first parameter with the identifier is
    // returned.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ranged->getParameterID() == id)
                return ranged;
    return nullptr;
}

juce::Result parsePlainValue (const juce::RangedAudioParameter& parameter, const juce::String& text, float& plain,
                              juce::String& warning)
{
    // Cleared first so that a warning from an earlier call on the same string never carries over.
    warning = {};

    // The choice and switch checks must come before the float path. Both kinds also have numeric
    // ranges, so the float path would otherwise accept any number for them.
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        return parseChoice (*choice, text, plain, warning);

    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return parseSwitch (text, plain);

    double number = 0.0;
    if (! parseNumber (text, number))
        return juce::Result::fail ("expected a number");

    const auto& range = parameter.getNormalisableRange();
    // For a range of -24 .. 24, the text "30" becomes 24 with the warning "30 is outside -24 ..
    // 24; using 24".
    const double clamped = juce::jlimit ((double) range.start, (double) range.end, number);
    if (clamped != number)
        warning = text.trim() + " is outside " + formatNumber (range.start) + " .. " + formatNumber (range.end)
                  + "; using " + formatNumber (clamped);
    plain = (float) clamped;
    return juce::Result::ok();
}

juce::Result applySettings (juce::AudioProcessor& processor, const std::vector<ParameterSetting>& settings)
{
    // Settings are applied in order, so a later setting of the same identifier overrides an
    // earlier one. On failure, the settings already applied stay applied.
    for (const auto& setting : settings)
    {
        auto* parameter = findParameter (processor, setting.id);
        if (parameter == nullptr)
            return juce::Result::fail ("unknown parameter identifier '" + setting.id + "' (see --list-params)");

        float plain = 0.0f;
        juce::String warning;
        if (auto parsed = parsePlainValue (*parameter, setting.value, plain, warning); parsed.failed())
            return juce::Result::fail ("cannot set " + setting.id + " to '" + setting.value
                                       + "': " + parsed.getErrorMessage());

        if (warning.isNotEmpty())
            printWarning (setting.id + ": " + warning);

        // setValueNotifyingHost takes a 0..1 value, so the plain value is normalised through the
        // parameter's own range.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }
    return juce::Result::ok();
}

juce::Result loadPreset (juce::AudioProcessor& processor, const juce::File& file)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("cannot read preset '" + file.getFullPathName() + "': no such file");
    // The size is checked before loadFileAsString reads the whole file into memory.
    if (file.getSize() > presets::kMaxPresetFileBytes)
        return juce::Result::fail ("cannot read preset '" + file.getFullPathName() + "': too large for a preset");
    return loadPresetText (processor, file.loadFileAsString(), file.getFullPathName());
}

juce::Result loadPresetText (juce::AudioProcessor& processor, const juce::String& text, const juce::String& source)
{
    // The checked parser: hostile text can neither exhaust the stack nor hang the tool.
    const auto xml = state::parseStateText (text);
    if (xml == nullptr)
        return juce::Result::fail ("cannot read preset '" + source + "': not an XML file");

    // Any well-formed XML passes the parser, so the root tag is what tells a preset apart from
    // other XML.
    if (! xml->hasTagName (kStateRootType.toString()))
        return juce::Result::fail ("'" + source + "' is not a Varn EQ preset (root element <" + xml->getTagName()
                                   + ">, expected <PARAMS>)");

    // A preset is the state tree itself; it goes through the same path as a host's state block.
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    // setStateInformation returns nothing, so once the root has been checked there is no further
    // failure to report.
    processor.setStateInformation (block.getData(), (int) block.getSize());
    return juce::Result::ok();
}

juce::Result loadFactoryPreset (juce::AudioProcessor& processor, const juce::String& name)
{
    const auto* preset = presets::findFactoryPreset (name);
    if (preset == nullptr)
        return juce::Result::fail ("no factory preset named '" + name + "' (see --list-presets)");
    // The source name only labels messages; the preset's text goes through the same checks as a
    // preset file.
    return loadPresetText (processor, preset->text, "factory preset " + name);
}

void listFactoryPresets (std::ostream& out)
{
    for (const auto& p : presets::factoryPresets())
        out << (p.folder + "/" + p.name).toStdString() << "\n";
}

juce::Result loadState (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    if (! file.existsAsFile() || ! file.loadFileAsData (block))
        return juce::Result::fail ("cannot read state '" + file.getFullPathName() + "'");

    // The processor quietly ignores a block it cannot use; on the command line that is an error.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    // The block is decoded here only to check its root. The processor is then given the original
    // bytes, not the decoded tree.
    if (xml == nullptr || ! xml->hasTagName (kStateRootType.toString()))
        return juce::Result::fail ("'" + file.getFullPathName() + "' is not a Varn EQ state block");

    processor.setStateInformation (block.getData(), (int) block.getSize());
    return juce::Result::ok();
}
} // namespace varneq::render
