// varneq-render's parameters and state: --set values as the processor stores them, clamping,
// --save-state and --state, presets, the order in which they apply, and --list-params.

#include "ToolTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace varneq::test::tools;

namespace
{
// Frames per channel in the input file; gainOf compares input and output from kSettled up to this
// length, so every output must have at least this many frames.
constexpr int kLength = 8000;
// At 48 kHz the 30 ms ramps take 1440 samples, so 2048 leaves about 600 samples of margin before
// the first compared sample.
constexpr int kSettled = 2048; // past the 30 ms ramps of the output stage

// Returns null when the file can't be read or when its bytes are not the processor's binary XML
// form; callers assert on null before dereferencing.
std::unique_ptr<juce::XmlElement> stateXml (const juce::File& stateFile)
{
    juce::MemoryBlock block;
    if (! stateFile.loadFileAsData (block))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// The plain value the state stores for a parameter, or NaN when it is not there.
double storedValue (const juce::XmlElement& state, const juce::String& id)
{
    // The first PARAM with a matching id wins; a missing id gives NaN, which fails any EXPECT_NEAR
    // because comparisons with NaN are false.
    for (auto* param : state.getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == id)
            return param->getDoubleAttribute ("value");
    return std::nan ("");
}

// Each test gets its own TempFolder, and SetUp writes a stereo 8000-frame input into it; every
// render reads that input and writes its output beside it.
class RenderState : public ::testing::Test
{
protected:
    // testSignal's default seed makes the input identical in every test, and writeAudio's default
    // 32 bits makes it a float WAV.
    void SetUp() override { writeAudio (folder / "in.wav", testSignal (2, kLength), 48000.0); }

    ToolRun render (const juce::String& outputName, const juce::StringArray& extra)
    {
        // Input and output paths come first, then the test's options; full paths keep the tool's
        // working directory out of play.
        auto arguments = args ({ (folder / "in.wav").getFullPathName(), (folder / outputName).getFullPathName() });
        arguments.addArray (extra);
        return runRender (arguments);
    }

    // Output over input, measured where the smoothers have settled (the two must be proportional).
    float gainOf (const juce::String& outputName)
    {
        const auto input = readAudio (folder / "in.wav");
        const auto output = readAudio (folder / outputName);
        // The sign is kept, so a polarity flip measures as a negative gain; the check below then
        // requires every later sample on all channels to equal gain times input within 1e-5, so
        // any output that is not a plain scaled copy fails there.
        const float gain = output.samples.getSample (0, kSettled) / input.samples.getSample (0, kSettled);
        EXPECT_LE (maxDifference (output.samples, kSettled, input.samples, kSettled, kLength - kSettled, gain),
                   1.0e-5f);
        return gain;
    }

    void writePreset (const juce::String& name, const juce::String& xml)
    {
        // An ASSERT in a helper only returns from the helper, so the calling test carries on after
        // a failed write.
        ASSERT_TRUE ((folder / name).replaceWithText (xml));
    }

    TempFolder folder;
};
} // namespace

// Settings are given as choice names, choice indices, plain numbers and boolean words in several
// spellings; the saved state must hold each as a plain value (choice index, Hz, dB, percent, 0 or
// 1), not a normalised one.
TEST_F (RenderState, SavedStateHoldsEverySetValueInItsOwnUnits)
{
    struct Case
    {
        const char* setting;
        const char* id;
        double stored;
    };
    const Case cases[] = {
        { "b3_shape=Notch", "b3_shape", 10 },     { "b4_shape=runaway res", "b4_shape", 7 },
        { "b3_foldMode=Freq Shift", "b3_foldMode", 1 }, { "b7_range=Custom", "b7_range", 4 },
        { "b2_lfoWave=4", "b2_lfoWave", 4 },      { "clipMode=1", "clipMode", 1 },
        { "b0_freq=250", "b0_freq", 250 },        { "b1_gain=-7.5", "b1_gain", -7.5 },
        { "mix=37.5", "mix", 37.5 },              { "b19_fb=0.5", "b19_fb", 0.5 },
        { "polarity=on", "polarity", 1 },         { "agc=true", "agc", 1 },
        { "zeroLat=1", "zeroLat", 1 },            { "linPhase=off", "linPhase", 0 },
        { "b0_smoothFold=FALSE", "b0_smoothFold", 0 },
    };

    // All settings go into one run, so each one must reach the state without disturbing the
    // others.
    juce::StringArray extra { "--save-state", (folder / "state.bin").getFullPathName() };
    for (const auto& c : cases)
        extra.addArray (args ({ "--set", c.setting }));
    const auto run = render ("out.wav", extra);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto state = stateXml (folder / "state.bin");
    ASSERT_NE (state, nullptr);
    EXPECT_TRUE (state->hasTagName ("PARAMS"));
    // The tolerance is relative above magnitude 1: 250 Hz allows 0.025, while 0.5 allows 1e-4.
    for (const auto& c : cases)
        EXPECT_NEAR (storedValue (*state, c.id), c.stored, 1.0e-4 * std::max (1.0, std::abs (c.stored))) << c.setting;
}

TEST_F (RenderState, OutOfRangeValuesAreClampedWithAWarning)
{
    struct Case
    {
        const char* setting;
        const char* id;
        double stored;
    };
    // Each expected value is the bound the setting falls outside: 30 dB clamps to 12, 0.01 to 0.3,
    // 42 to 10, -3 to 0, 1e6 Hz to 20000.
    const Case cases[] = { { "outGain=30", "outGain", 12 },    { "b0_q=0.01", "b0_q", 0.3 },
                           { "b0_shape=42", "b0_shape", 10 },  { "b1_shape=-3", "b1_shape", 0 },
                           { "b2_freq=1e6", "b2_freq", 20000 } };

    juce::StringArray extra { "--compensate", "--save-state", (folder / "state.bin").getFullPathName() };
    for (const auto& c : cases)
        extra.addArray (args ({ "--set", c.setting }));
    const auto run = render ("out.wav", extra);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto lines = juce::StringArray::fromLines (run.output.trim());
    // One warning per clamped setting and nothing else on stderr; the loop below pairs line i with
    // case i, so the warnings must come in the order the --set options were given.
    ASSERT_EQ (lines.size(), (int) std::size (cases)) << run.output;
    const auto state = stateXml (folder / "state.bin");
    ASSERT_NE (state, nullptr);
    for (int i = 0; i < lines.size(); ++i)
    {
        EXPECT_TRUE (lines[i].startsWith ("varneq-render: warning: ")) << lines[i];
        EXPECT_TRUE (lines[i].contains (cases[i].id)) << lines[i];
        EXPECT_NEAR (storedValue (*state, cases[i].id), cases[i].stored, 1.0e-3) << cases[i].setting;
    }

    // 12 dB is a gain of 10^(12/20) ≈ 3.981, so the output level follows the clamped value.
    EXPECT_NEAR (gainOf ("out.wav"), std::pow (10.0, 12.0 / 20.0), 1.0e-4); // the audio follows the clamped value
}

// The same settings reach the renderer three ways: --set options with --save-state, that state
// loaded back with --state, and the same tree written as a preset file.
TEST_F (RenderState, SavedStateAndPresetReproduceTheRender)
{
    const auto first = render ("first.wav", { "--compensate", "--set", "outGain=-6", "--set", "polarity=on", "--set",
                                              "b3_shape=Notch", "--save-state",
                                              (folder / "first.state").getFullPathName() });
    ASSERT_EQ (first.exitCode, 0) << first.output;

    // The same state loaded back gives the same audio and saves to the same tree.
    const auto second = render ("second.wav", { "--compensate", "--state", (folder / "first.state").getFullPathName(),
                                                "--save-state", (folder / "second.state").getFullPathName() });
    ASSERT_EQ (second.exitCode, 0) << second.output;

    const auto firstState = stateXml (folder / "first.state"), secondState = stateXml (folder / "second.state");
    ASSERT_NE (firstState, nullptr);
    ASSERT_NE (secondState, nullptr);
    // The second argument asks for attribute order to be ignored, so only names and values must
    // match.
    EXPECT_TRUE (secondState->isEquivalentTo (firstState.get(), true));

    // The tree as a preset file, written the way presets are saved.
    ASSERT_TRUE (firstState->writeTo (folder / "first.xml"));
    const auto third = render ("third.wav", { "--compensate", "--preset", (folder / "first.xml").getFullPathName() });
    ASSERT_EQ (third.exitCode, 0) << third.output;

    const auto reference = readAudio (folder / "first.wav");
    // The render must be longer than the 8000-frame input, and both later renders must match it
    // frame for frame.
    ASSERT_GT (reference.samples.getNumSamples(), kLength);
    for (auto* name : { "second.wav", "third.wav" })
    {
        const auto again = readAudio (folder / name);
        ASSERT_EQ (again.samples.getNumSamples(), reference.samples.getNumSamples()) << name;
        // The same settings give the same sound. Not bit for bit: an offline kernel swap starts when the
        // background load is seen installed, a block earlier or later, and the swap between identical
        // kernels differs only in float rounding.
        EXPECT_LE (maxDifference (again.samples, 0, reference.samples, 0, reference.samples.getNumSamples()), 1.0e-6f)
            << name;
    }
    // outGain=-6 gives 10^(-0.3) ≈ 0.501, and polarity=on negates it to about -0.501.
    EXPECT_NEAR (gainOf ("first.wav"), -std::pow (10.0, -6.0 / 20.0), 1.0e-4);
}

TEST_F (RenderState, PresetThenStateThenSettingsInCommandLineOrder)
{
    // The preset sets only polarity, so any case that measures -1 got its flip from here or from a
    // setting.
    writePreset ("flip.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<PARAMS presetName="flip"><PARAM id="polarity" value="1.0"/></PARAMS>)");
    // Saved from a render with no options, so this state holds polarity off.
    ASSERT_EQ (render ("plain.wav", { "--save-state", (folder / "plain.state").getFullPathName() }).exitCode, 0);

    const auto preset = (folder / "flip.xml").getFullPathName();
    const auto state = (folder / "plain.state").getFullPathName(); // polarity off

    struct Case
    {
        const char* name;
        juce::StringArray options;
        float gain;
    };
    // +1 means polarity off and -1 means flipped; the last case expects -10^(-0.3) ≈ -0.501, the
    // preset's flip combined with the -6 dB setting.
    const Case cases[] = {
        { "preset alone", { "--preset", preset }, -1.0f },
        { "state wins over the preset, even named first", { "--state", state, "--preset", preset }, 1.0f },
        { "a setting wins over the state, even named first", { "--set", "polarity=on", "--state", state }, -1.0f },
        { "the last setting wins", { "--set", "polarity=on", "--set", "polarity=off" }, 1.0f },
        { "settings add to the preset", { "--preset", preset, "--set", "outGain=-6" }, -std::pow (10.0f, -0.3f) },
    };

    for (const auto& c : cases)
    {
        // Every case overwrites out.wav in the same folder, and SCOPED_TRACE labels any failure
        // with the case's name.
        SCOPED_TRACE (c.name);
        auto options = c.options;
        options.add ("--compensate");
        const auto run = render ("out.wav", options);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_NEAR (gainOf ("out.wav"), c.gain, 1.0e-4);
    }
}

// Only stdout is captured here; each of the 395 lines must hold four tab-separated fields: id,
// name, range and default.
TEST (RenderListParams, PrintsEveryParameterWithRangeAndDefault)
{
    const auto run = runRender ({ "--list-params" }, juce::ChildProcess::wantStdOut);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto lines = juce::StringArray::fromLines (run.output.trim());
    ASSERT_EQ (lines.size(), 395);

    juce::StringArray ids;
    for (const auto& line : lines)
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", "");
        ASSERT_EQ (fields.size(), 4) << line;
        ids.add (fields[0]);
    }
    // The count is still 395 after case-sensitive duplicate removal only if every id is unique.
    ids.removeDuplicates (false);
    EXPECT_EQ (ids.size(), 395);

    // A few lines in full, as the documentation of the parameters gives them.
    for (const auto* expected : {
             "b0_used\tBand 1 used\tbool off | on\toff",
             "b10_freq\tBand 11 freq\tfloat 20 .. 20000 (step 0, skew 0.25)\t1000",
             "b19_fb\tBand 20 fold feedback\tfloat 0 .. 0.98 (step 0.001, skew 1)\t0",
             "b3_range\tBand 4 fold range\tchoice 0 .. 4: +/- 5 ms | +/- 10 ms | +/- 20 ms | +/- 100 ms | Custom"
             "\t2 (+/- 20 ms)",
             "outGain\tOutput gain\tfloat -12 .. 12 (step 0.01, skew 1)\t0",
             "mix\tMix\tfloat 0 .. 100 (step 0.1, skew 1)\t100",
             "clipMode\tClip mode\tchoice 0 .. 1: Soft | Hard\t0 (Soft)",
         })
        EXPECT_TRUE (lines.contains (expected)) << expected;

    // Fixes the order: b0_used is first and bandsSerial is last, at index 394.
    EXPECT_TRUE (lines[0].startsWith ("b0_used\t"));
    EXPECT_TRUE (lines[394].startsWith ("bandsSerial\tSerial bands\t"));
}

// --preset also takes a factory preset by its name; a file of that name would win.
TEST_F (RenderState, FactoryPresetsByName)
{
    // "Presence" is not a file in the folder, so it has to resolve to the factory preset; the
    // saved state must carry that preset's values and its name.
    const auto stateFile = (folder / "presence.state").getFullPathName();
    const auto run = render ("presence.wav", { "--preset", "Presence", "--save-state", stateFile });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto state = stateXml (folder / "presence.state");
    ASSERT_NE (state, nullptr);
    EXPECT_NEAR (storedValue (*state, "b0_gain"), 3.0, 1.0e-6);
    EXPECT_NEAR (storedValue (*state, "b0_freq"), 3200.0, 1.0e-3);
    EXPECT_EQ (state->getStringAttribute ("presetName"), "Presence");

    // An unknown preset name makes the run fail, and so does naming a second preset instead of
    // letting it override the first.
    EXPECT_NE (render ("none.wav", { "--preset", "No Such Preset" }).exitCode, 0);
    EXPECT_NE (render ("twice.wav", { "--preset", "Presence", "--preset", "Wander" }).exitCode, 0);
}

TEST (RenderListPresets, PrintsEveryFactoryPresetWithItsFolder)
{
    // Expects 15 lines, each a folder and a preset name joined by a slash.
    const auto run = runRender ({ "--list-presets" }, juce::ChildProcess::wantStdOut);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto lines = juce::StringArray::fromLines (run.output.trim());
    EXPECT_EQ (lines.size(), 15);
    EXPECT_TRUE (lines.contains ("Basics/Air Lift"));
    EXPECT_TRUE (lines.contains ("Time Folds/Slap Mids"));
    EXPECT_TRUE (lines.contains ("Strange/Serial Chain"));
}
