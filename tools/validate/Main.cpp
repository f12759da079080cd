// varneq-validate: loads the built Varn EQ bundle (VST3 or LV2) through JUCE's plug-in hosting and
// drives it the way hosts do, at every sample rate and block size, with random parameter changes,
// state saves and loads during playback and checks on every block of output. Exits non-zero with
// the seed and the step that failed.

#include "Validator.h"

#include "HostedPlugin.h"

#include <iostream>

namespace
{
using namespace varneq::validate;

// Printed on --help to stdout and after any argument error to stderr.
const char* const usage =
    "usage: varneq-validate --bundle PATH [--format vst3|lv2] [--seed N] [--strictness 1..10] [--verbose]\n"
    "  --bundle      the built bundle: a .vst3 folder or a .lv2 folder\n"
    "  --format      vst3 or lv2 (default: from the bundle's name)\n"
    "  --seed        random seed (default: from the clock; printed, so a failure can be repeated)\n"
    "  --strictness  1 (quick) .. 10 (thorough), default 5: how many configurations, how long each\n"
    "                plays, and how close to real time the real-time ones run\n"
    "  --verbose     one line per configuration\n";

// The result of parsing. A non-empty error makes main exit with status 2, and help takes
// precedence over error.
struct Parsed
{
    Options options;
    juce::String bundle;
    varneq::host::Format format = varneq::host::Format::vst3;
    juce::String error;
    bool help = false;
};

Parsed parse (int argc, char* argv[])
{
    Parsed parsed;
    auto& o = parsed.options;
    // The clock seed is kept under seven digits, so the printed repeat command stays short.
    o.seed = (juce::int64) (juce::Time::currentTimeMillis() % 1000000);
    bool formatGiven = false;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // Consumes the next argument as the value. At the end of the list it records the error and
        // returns an empty string, which the error check after the branches then acts on.
        const auto value = [&]() -> juce::String
        {
            if (i + 1 >= argc)
            {
                parsed.error = arg + " needs a value";
                return {};
            }
            return juce::String (argv[++i]);
        };

        if (arg == "--help" || arg == "-h")
            parsed.help = true;
        else if (arg == "--verbose")
            o.verbose = true;
        else if (arg == "--bundle")
            parsed.bundle = juce::File::getCurrentWorkingDirectory().getChildFile (value()).getFullPathName();
        else if (arg == "--format")
        {
            const auto f = value().toLowerCase();
            formatGiven = true;
            if (f == "vst3")
                parsed.format = varneq::host::Format::vst3;
            else if (f == "lv2")
                parsed.format = varneq::host::Format::lv2;
            else if (parsed.error.isEmpty())
                parsed.error = "unknown format \"" + f + "\" (vst3 or lv2)";
        }
        else if (arg == "--seed")
        {
            const auto v = value();
            if (! v.containsOnly ("0123456789") || v.isEmpty())
                parsed.error = "--seed takes a whole number";
            o.seed = v.getLargeIntValue();
        }
        else if (arg == "--strictness")
        {
            const auto v = value();
            o.strictness = v.getIntValue();
            if (! v.containsOnly ("0123456789") || o.strictness < 1 || o.strictness > 10)
                parsed.error = "--strictness takes 1 .. 10";
        }
        else
            parsed.error = "unknown argument \"" + arg + "\"";

        // Parsing stops at the first error, so an invalid seed or strictness already assigned
        // above is never used.
        if (parsed.error.isNotEmpty())
            return parsed;
    }

    // With --help the bundle is not required or checked.
    if (! parsed.help && parsed.bundle.isEmpty())
        parsed.error = "--bundle is required";
    else if (! parsed.help && ! juce::File (parsed.bundle).isDirectory())
        parsed.error = "no bundle at " + parsed.bundle;
    // Without --format, a name ending in ".lv2" in any case selects LV2; anything else selects
    // VST3.
    if (! formatGiven)
        parsed.format = parsed.bundle.endsWithIgnoreCase (".lv2") ? varneq::host::Format::lv2 : varneq::host::Format::vst3;
    return parsed;
}
} // namespace

int main (int argc, char* argv[])
{
    const auto parsed = parse (argc, argv);
    if (parsed.help)
    {
        std::cout << usage;
        return 0;
    }
    if (parsed.error.isNotEmpty())
    {
        std::cerr << "varneq-validate: " << parsed.error << "\n" << usage;
        return 2;
    }

    // The host side needs JUCE's message manager: hosted plug-ins talk to it, and it delivers their
    // latency and parameter updates.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    // The crash handler goes in after the JUCE runtime exists and before any plug-in is loaded, so
    // StepTracker can describe a crash during any step.
    StepTracker::installCrashHandler();

    using varneq::host::Format;
    using varneq::host::PluginBundles;
    auto o = parsed.options;
    const auto format = parsed.format;
    const bool isVst3 = format == Format::vst3;
    o.lv2 = ! isVst3;
    o.description = juce::String (varneq::host::formatName (format)) + " " + parsed.bundle;
    // The factory captures the format by value, and each call asks the shared bundles for a new
    // instance at the given rate and block size.
    o.createInstance = [format] (double sampleRate, int blockSize, juce::String& error) -> std::unique_ptr<juce::AudioProcessor>
    {
        return PluginBundles::get().createInstance (format, sampleRate, blockSize, error);
    };

    // The repeat command carries the resolved format, the absolute bundle path, the seed and the
    // strictness, but not --verbose.
    const juce::String repeat = "varneq-validate --format " + juce::String (isVst3 ? "vst3" : "lv2") + " --bundle '"
                                + parsed.bundle + "' --seed " + juce::String (o.seed) + " --strictness "
                                + juce::String (o.strictness);
    std::cout << "varneq-validate: " << o.description << ", seed " << o.seed << ", strictness " << o.strictness
              << std::endl;

    int status = 0;
    // Only the path for the chosen format is passed; the other one is empty.
    PluginBundles::useBundles (isVst3 ? parsed.bundle : juce::String(), isVst3 ? juce::String() : parsed.bundle);
    {
        // The validator is scoped so that it and any instances it holds are gone before the
        // bundles are released.
        Validator validator (o);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        try
        {
            validator.run();
            std::cout << "varneq-validate: PASSED in " << juce::String ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0, 1)
                      << " s\n"
                      << validator.getFigures().summary();
        }
        catch (const ValidationFailure& failure)
        {
            // A failure prints the step StepTracker last recorded, the current settings, the
            // repeat command and the figures gathered up to that point.
            std::cout << "varneq-validate: FAILED\n  " << failure.what() << "\n"
                      << StepTracker::describe() << "\n  settings:\n" << validator.describeSettings()
                      << "\n  repeat with: " << repeat << "\n  so far:\n"
                      << validator.getFigures().summary();
            status = 1;
        }
    }
    PluginBundles::release();
    return status;
}
