/*
 * Turns the argument list into RenderOptions in a single pass. Each argument is either an option
 * or a positional file, and value options accept "--opt VALUE" or "--opt=VALUE". Each value is
 * checked as it is applied, so the first bad argument ends parsing with a one-line message. The
 * help and listing flags skip the file check. Otherwise exactly two positional paths are required,
 * and each is resolved against the working directory. The usage text lives here too.
 */
#include "RenderOptions.h"

#include "presets/FactoryPresets.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace varneq::render
{
namespace
{
// Upper bound for --block: 65536 samples.
constexpr int kMaxBlockSize = 1 << 16;
// --solo and --delta accept band numbers 1 to 20.
constexpr int kNumBands = 20;

bool parseWholeNumber (const juce::String& text, int& result)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return false;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol (utf8.c_str(), &end, 10);
    // Base-10 strtol: "08" gives 8, while "12abc" fails. long may be wider than int, so
    // "3000000000" is refused by the explicit range check rather than being truncated.
    if (errno != 0 || end == utf8.c_str() || *end != 0 || value < INT_MIN || value > INT_MAX)
        return false;

    result = (int) value;
    return true;
}

juce::File fileFromArgument (const juce::String& path)
{
    // A relative path is resolved against the working directory; getChildFile keeps an absolute
    // path unchanged.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

bool takesValue (const juce::String& option)
{
    // Any option listed here that applyValueOption does not test by name falls through to its
    // final branch and is parsed as --bits.
    return option == "--preset" || option == "--state" || option == "--set" || option == "--block"
           || option == "--bits" || option == "--save-state" || option == "--solo" || option == "--delta"
           || option == "--ab";
}

juce::Result applyValueOption (const juce::String& option, const juce::String& value, RenderOptions& options)
{
    // Catches "--set=" and an empty next argument alike.
    if (value.isEmpty())
        return juce::Result::fail ("option " + option + " needs a value");

    auto setFileOnce = [&] (juce::File& target) {
        // A default-constructed File means the option has not been given yet, so a second
        // occurrence is refused.
        if (target != juce::File())
            return juce::Result::fail ("option " + option + " given more than once");
        target = fileFromArgument (value);
        return juce::Result::ok();
    };

    if (option == "--preset")
    {
        // A file wins; otherwise the name of a factory preset.
        if (! fileFromArgument (value).exists() && presets::findFactoryPreset (value) != nullptr)
        {
            // A factory preset after a preset file, or after another factory preset, counts as a
            // repeat.
            if (options.presetFile != juce::File() || options.factoryPreset.isNotEmpty())
                return juce::Result::fail ("option " + option + " given more than once");
            options.factoryPreset = value;
            return juce::Result::ok();
        }
        // A preset file given after a factory preset is also a repeat.
        if (options.factoryPreset.isNotEmpty())
            return juce::Result::fail ("option " + option + " given more than once");
        return setFileOnce (options.presetFile);
    }
    if (option == "--state")
        return setFileOnce (options.stateFile);
    if (option == "--save-state")
        return setFileOnce (options.saveStateFile);

    if (option == "--set")
    {
        // -1 means no '=' and 0 means an empty identifier; both are refused. The split is at the
        // first '=', so " x = 2 " gives identifier "x" and value "2".
        const int equals = value.indexOfChar ('=');
        if (equals <= 0)
            return juce::Result::fail ("--set expects ID=VALUE, got '" + value + "'");
        options.settings.push_back ({ value.substring (0, equals).trim(), value.substring (equals + 1).trim() });
        return juce::Result::ok();
    }

    if (option == "--solo" || option == "--delta")
    {
        // One band is listened to, as in the editor: a solo or a delta, not both.
        int& target = option == "--solo" ? options.soloBand : options.deltaBand;
        // 0 means not given, since band numbers start at 1.
        if (target != 0)
            return juce::Result::fail ("option " + option + " given more than once");
        // Reached only when this option is new, so a nonzero value here means the other option was
        // already given.
        if (options.soloBand != 0 || options.deltaBand != 0)
            return juce::Result::fail ("--solo and --delta cannot be used together");
        int band = 0;
        if (! parseWholeNumber (value, band) || band < 1 || band > kNumBands)
            return juce::Result::fail (option + " expects a band number from 1 to " + juce::String (kNumBands)
                                       + ", got '" + value + "'");
        target = band;
        return juce::Result::ok();
    }

    if (option == "--ab")
    {
        if (options.abSlot.isNotEmpty())
            return juce::Result::fail ("option " + option + " given more than once");
        // Uppercased, so "a" is accepted and stored as "A".
        const auto slot = value.trim().toUpperCase();
        if (slot != "A" && slot != "B")
            return juce::Result::fail ("--ab expects A or B, got '" + value + "'");
        options.abSlot = slot;
        return juce::Result::ok();
    }

    if (option == "--block")
    {
        // parseWholeNumber writes into blockSize only when the text parses; a value outside the
        // range is written but then refused.
        if (! parseWholeNumber (value, options.blockSize) || options.blockSize < 1 || options.blockSize > kMaxBlockSize)
            return juce::Result::fail ("--block expects a whole number from 1 to " + juce::String (kMaxBlockSize)
                                       + ", got '" + value + "'");
        return juce::Result::ok();
    }

    // --bits
    if (! parseWholeNumber (value, options.bitDepth)
        || (options.bitDepth != 16 && options.bitDepth != 24 && options.bitDepth != 32))
        return juce::Result::fail ("--bits expects 16, 24 or 32, got '" + value + "'");
    // Reached only for 16, 24 or 32.
    return juce::Result::ok();
}
} // namespace

juce::Result parseCommandLine (const juce::StringArray& args, RenderOptions& options)
{
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // "-" counts as a file argument. Any other argument starting with '-' is an option, so a
        // file whose name begins with '-' must be given as a path such as "./-x".
        if (! arg.startsWith ("-") || arg == "-")
        {
            positional.add (arg);
            continue;
        }

        // Both "--opt VALUE" and "--opt=VALUE" are accepted.
        auto option = arg.upToFirstOccurrenceOf ("=", false, false);
        // The option name is the text before the first '=', so "--set=a=b" gives "--set" with
        // value "a=b". A flag written as "--compensate=1" matches nothing below and is reported as
        // unknown.
        if (takesValue (option))
        {
            juce::String value;
            // Without '=', the next argument is taken as the value even when it starts with "--".
            if (arg.containsChar ('='))
                value = arg.fromFirstOccurrenceOf ("=", false, false);
            else if (i + 1 < args.size())
                value = args[++i];
            else
                return juce::Result::fail ("option " + option + " needs a value");

            if (auto result = applyValueOption (option, value, options); result.failed())
                return result;
        }
        else if (arg == "--compensate")
            options.compensate = true;
        else if (arg == "--list-params")
            options.listParams = true;
        else if (arg == "--list-presets")
            options.listPresets = true;
        else if (arg == "--help" || arg == "-h")
            options.showHelp = true;
        else
            return juce::Result::fail ("unknown option '" + arg + "' (see --help)");
    }

    // The loop has already run to the end, so a bad option is still refused alongside a listing
    // flag, but the file count is not checked.
    if (options.showHelp || options.listParams || options.listPresets)
        return juce::Result::ok();

    // One file gives "got 1 file argument"; three give "got 3 file arguments".
    if (positional.size() != 2)
        return juce::Result::fail ("expected an input and an output file, got " + juce::String (positional.size())
                                   + " file argument" + (positional.size() == 1 ? "" : "s") + " (see --help)");

    // Catches explicitly empty arguments such as "".
    if (positional[0].isEmpty() || positional[1].isEmpty())
        return juce::Result::fail ("empty file name");

    options.input = fileFromArgument (positional[0]);
    options.output = fileFromArgument (positional[1]);
    return juce::Result::ok();
}

juce::String usageText()
{
    // This option list is written by hand and is not generated from takesValue or the flags parsed
    // above.
    return "Usage: varneq-render IN OUT [options]\n"
           "       varneq-render --list-params | --list-presets\n"
           "\n"
           "Renders IN (WAV or AIFF, mono or stereo) through Varn EQ as a host's offline bounce would and\n"
           "writes OUT in the format named by its extension (.wav, .aif, .aiff), at the input's sample rate\n"
           "and channel count.\n"
           "\n"
           "Options:\n"
           "  --preset FILE.xml   load a preset file (the state tree as XML, root element PARAMS), or a\n"
           "  --preset NAME       factory preset by its name (see --list-presets)\n"
           "  --state FILE        load a host state block (as written by --save-state)\n"
           "  --set ID=VALUE      set a parameter to a plain value in its own units; a choice takes its\n"
           "                      index or its label, a switch 0/1/true/false/on/off (repeatable)\n"
           "  --ab A|B            render the A or the B sound of a state that holds both (the default is\n"
           "                      the one it was saved on; a state with one sound has it in both)\n"
           "  --solo N            render band N's solo: the part of the signal the band selects, at its\n"
           "                      fold time; N counts from 1 as the editor does (band N's parameters\n"
           "                      are bN-1_..., \"Band N\" in --list-params)\n"
           "  --delta N           render band N's delta: the output with the band minus without it\n"
           "  --block N           block size in samples (default 512)\n"
           "  --compensate        remove the reported latency so the output lines up with the input\n"
           "  --bits 16|24|32     output sample format (default 32 = floating point)\n"
           "  --save-state FILE   write the host state block after rendering\n"
           "  --list-params       print every parameter: identifier, name, range and default\n"
           "  --list-presets      print the factory presets, one folder/name a line\n"
           "  --help              print this text\n"
           "\n"
           "The preset is applied first, then the state, the A/B slot, then each --set in command-line\n"
           "order. The band to solo or delta must be in use then.\n"
           "The tail is always rendered: the output is the input's length plus the tail, plus the latency\n"
           "unless --compensate is given.\n";
}
} // namespace varneq::render
