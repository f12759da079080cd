// varneq-render's audio: what comes out for a file that goes in, with and without latency
// compensation, with parameters that have a plain audible effect, and in each output format.

#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace varneq::test::tools;

namespace
{
// Allowed difference where the render should give back the stored input unchanged.
constexpr float kExact = 1.0e-6f;
// Looser bound for comparisons against a scaled or shaped reference, where the multiplication adds
// its own rounding.
constexpr float kGainTolerance = 1.0e-5f;

// The output gain and mix smoothers start from unity and ramp for 30 ms to the values set before
// the render; level checks begin once they have arrived.
constexpr int kSettled = 2048;

// Converts decibels to a linear factor with 10^(dB/20): -6 dB gives about 0.501, +12 dB about
// 3.98.
float dbToGain (double db)
{
    return (float) std::pow (10.0, db / 20.0);
}

// Keeps a render's run result together with both files as read back, so a case can compare them
// sample by sample.
struct Render
{
    ToolRun run;
    AudioFile input;  // as stored in the input file
    AudioFile output;
};

// Writes testSignal to in.wav in `folder`, runs the tool with the input path, the output path and
// then `extra` in order, and reads both files back.
Render renderSignal (const TempFolder& folder, int channels, double rate, int length, std::vector<juce::String> extra,
                     const juce::String& outputName = "out.wav")
{
    // The input is always in.wav, written at the default depth, while `outputName` and its
    // extension choose the output container.
    writeAudio (folder / "in.wav", testSignal (channels, length), rate);
    auto arguments = args ({ (folder / "in.wav").getFullPathName(), (folder / outputName).getFullPathName() });
    for (auto& argument : extra)
        arguments.add (argument);

    Render render;
    render.run = runRender (arguments);
    // The input is read back rather than taken from testSignal, so comparisons use the values the
    // file actually stores.
    render.input = readAudio (folder / "in.wav");
    render.output = readAudio (folder / outputName);
    return render;
}

// Turns each setting into a --set pair after `extra`: sets {"a=1", "b=2"} with extra
// {"--compensate"} give --compensate --set a=1 --set b=2.
std::vector<juce::String> withSets (std::vector<juce::String> sets, std::vector<juce::String> extra)
{
    for (auto& set : sets)
        extra.insert (extra.end(), { "--set", set });
    return extra;
}
} // namespace

//==================================================================================================
struct RoundTripCase
{
    const char* name;
    int channels;
    double rate;
    // Bit depth the input file is written with.
    int inputBits;
    // Its extension picks the input container: .wav, .aiff or .aif.
    const char* inputName;
    // Frames in the input; 0 checks an empty file.
    int length;
    int block; // 0: the default
};

// Test listings show the case's name rather than its bytes.
void PrintTo (const RoundTripCase& c, std::ostream* out)
{
    *out << c.name;
}

class RenderRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
};

TEST_P (RenderRoundTrip, CompensatedDefaultRenderGivesBackTheInputAndItsTail)
{
    const auto& c = GetParam();
    TempFolder folder;
    writeAudio (folder / c.inputName, testSignal (c.channels, c.length), c.rate, c.inputBits);
    const auto input = readAudio (folder / c.inputName);
    // Guards the fixture itself, so a length mismatch further down points at the tool rather than
    // at the written file.
    ASSERT_EQ (input.samples.getNumSamples(), c.length);

    auto arguments = args ({ (folder / c.inputName).getFullPathName(), (folder / "out.wav").getFullPathName(),
                             "--compensate" });
    // --block is passed only for a positive block size, so 0 leaves the tool's default.
    if (c.block > 0)
        arguments.addArray (args ({ "--block", juce::String (c.block) }));
    const auto run = runRender (arguments);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.isEmpty()) << run.output; // quiet on success when stderr is not a terminal

    const auto output = readAudio (folder / "out.wav");
    ASSERT_EQ (output.samples.getNumChannels(), c.channels);
    EXPECT_EQ (output.sampleRate, c.rate);
    // No --bits is given, so the output is float whatever the input's bit depth.
    EXPECT_TRUE (output.floatingPoint);
    // The output holds the whole input plus the reported tail; for EmptyFile that is the tail
    // alone.
    ASSERT_EQ (output.samples.getNumSamples(), c.length + reportedTailSamples (c.rate, c.channels));
    EXPECT_LE (maxDifference (output.samples, 0, input.samples, 0, c.length), kExact);
    EXPECT_LE (peakFrom (output.samples, c.length), kExact); // nothing rings on with default settings
}

// Cases vary channels, rate, container and input depth, and use block sizes smaller than, uneven
// with and longer than the file; the lambda turns each case's name into the test name.
INSTANTIATE_TEST_SUITE_P (
    Files, RenderRoundTrip,
    ::testing::Values (RoundTripCase { "MonoWav48k", 1, 48000.0, 32, "in.wav", 20000, 0 },
                       RoundTripCase { "StereoWav48k", 2, 48000.0, 32, "in.wav", 20000, 0 },
                       RoundTripCase { "StereoWav44k1SmallBlocks", 2, 44100.0, 24, "in.wav", 15000, 64 },
                       RoundTripCase { "MonoAiff96kUnevenBlocks", 1, 96000.0, 24, "in.aiff", 30000, 1000 },
                       RoundTripCase { "StereoAif22k05", 2, 22050.0, 16, "in.aif", 7001, 333 },
                       RoundTripCase { "BlockLongerThanTheFile", 2, 48000.0, 16, "in.wav", 3000, 8192 },
                       RoundTripCase { "EmptyFile", 2, 48000.0, 32, "in.wav", 0, 0 }),
    [] (const auto& info) { return std::string (info.param.name); });

//==================================================================================================
struct LatencyCase
{
    const char* name;
    double rate;
    std::vector<juce::String> sets;
    int latency; // the documented latency for these settings
    int kernel = 4096; // FIR kernel length for them: the tail grows with it beyond the default one
};

// Test listings show the case's name rather than its bytes.
void PrintTo (const LatencyCase& c, std::ostream* out)
{
    *out << c.name;
}

class RenderLatency : public ::testing::TestWithParam<LatencyCase>
{
};

TEST_P (RenderLatency, WithoutCompensationTheOutputIsTheInputDelayedByTheLatency)
{
    const auto& c = GetParam();
    constexpr int length = 12000;
    TempFolder folder;
    // Stereo, with no --compensate, so the latency stays in the output.
    const auto render = renderSignal (folder, 2, c.rate, length, withSets (c.sets, {}));
    ASSERT_EQ (render.run.exitCode, 0) << render.run.output;

    const auto& out = render.output.samples;
    // Input plus latency plus tail, plus whatever the kernel adds over 4096: for
    // BandWith100msFoldRange at 48 kHz that is 12000 + 4800 + tail + 4096.
    ASSERT_EQ (out.getNumSamples(), length + c.latency + reportedTailSamples (c.rate, 2) + c.kernel - 4096);
    // Only a non-zero latency leaves a leading stretch, and that stretch must be silent.
    if (c.latency > 0)
        EXPECT_LE (out.getMagnitude (0, c.latency), kExact);
    // After the leading stretch, the output reproduces the input sample for sample.
    EXPECT_LE (maxDifference (out, c.latency, render.input.samples, 0, length), kExact);
}

TEST_P (RenderLatency, CompensationLinesTheOutputUpWithTheInput)
{
    const auto& c = GetParam();
    constexpr int length = 12000;
    TempFolder folder;
    const auto render = renderSignal (folder, 2, c.rate, length, withSets (c.sets, { "--compensate" }));
    ASSERT_EQ (render.run.exitCode, 0) << render.run.output;

    const auto& out = render.output.samples;
    // Compensation removes the latency from the length, but the tail and any longer kernel remain.
    ASSERT_EQ (out.getNumSamples(), length + reportedTailSamples (c.rate, 2) + c.kernel - 4096);
    EXPECT_LE (maxDifference (out, 0, render.input.samples, 0, length), kExact);
}

// Preparation reports the latency the bands ask for; the last two lengthen it beyond the default.
INSTANTIATE_TEST_SUITE_P (
    Settings, RenderLatency,
    ::testing::Values (LatencyCase { "Default48k", 48000.0, {}, 480 },
                       LatencyCase { "Default44k1", 44100.0, {}, 441 },
                       LatencyCase { "UnusedBandsDoNotCount", 48000.0, { "b0_range=3" }, 480 },
                       LatencyCase { "ZeroLatency", 48000.0, { "zeroLat=on" }, 0 },
                       LatencyCase { "BandWith100msFoldRange", 48000.0,
                                     { "b0_used=1", "b0_on=0", "b0_range=+/- 100 ms" }, 4800, 8192 },
                       LatencyCase { "BandWithCustom25msRange96k", 96000.0,
                                     { "b5_used=true", "b5_on=off", "b5_range=Custom", "b5_rangeMs=25" }, 2400, 8192 }),
    [] (const auto& info) { return std::string (info.param.name); });

//==================================================================================================
struct GainCase
{
    const char* name;
    std::vector<juce::String> sets;
    float gain; // expected output = gain × input, once the smoothers have settled
    // Its extension picks the output container.
    const char* outputName;
};

// Test listings show the case's name rather than its bytes.
void PrintTo (const GainCase& c, std::ostream* out)
{
    *out << c.name;
}

class RenderGain : public ::testing::TestWithParam<GainCase>
{
};

TEST_P (RenderGain, SettingScalesTheOutput)
{
    const auto& c = GetParam();
    constexpr int length = 12000;
    TempFolder folder;
    // Compensated, so output sample i is compared with input sample i.
    const auto render = renderSignal (folder, 2, 48000.0, length, withSets (c.sets, { "--compensate" }), c.outputName);
    ASSERT_EQ (render.run.exitCode, 0) << render.run.output;
    // At least the input's length must come back before the settled stretch is compared.
    ASSERT_GE (render.output.samples.getNumSamples(), length);

    // Compares from kSettled to the end of the input against gain × input; the 30 ms ramps take
    // 1440 samples at 48 kHz, within the 2048 skipped.
    EXPECT_LE (maxDifference (render.output.samples, kSettled, render.input.samples, kSettled, length - kSettled,
                              c.gain),
               kGainTolerance);
}

// Worked cases: polarity with -6 dB gives about -0.501; half of the signal plus half its flipped
// copy gives 0.5x + 0.5(-x) = 0; mix 0 and bypass give back the input even with gain and polarity
// set, while bypass still applies the input gain; +12 dB (about 3.98) is checked in both float
// containers.
INSTANTIATE_TEST_SUITE_P (
    Settings, RenderGain,
    ::testing::Values (
        GainCase { "OutputGainMinus6dB", { "outGain=-6" }, dbToGain (-6.0), "out.wav" },
        GainCase { "InputGainMinus6dB", { "inGain=-6" }, dbToGain (-6.0), "out.wav" },
        GainCase { "PolarityFlipsTheSign", { "polarity=on" }, -1.0f, "out.wav" },
        GainCase { "OutputGainWithPolarity", { "outGain=-6", "polarity=true" }, -dbToGain (-6.0), "out.wav" },
        GainCase { "OversAreKeptInFloatWav", { "outGain=12" }, dbToGain (12.0), "out.wav" },
        GainCase { "OversAreKeptInFloatAiff", { "outGain=12" }, dbToGain (12.0), "out.aiff" },
        GainCase { "BypassSkipsTheOutputStage", { "bypassAll=on", "outGain=-6", "polarity=1", "mix=0" }, 1.0f,
                   "out.wav" },
        GainCase { "BypassKeepsTheInputGain", { "bypassAll=on", "inGain=-6" }, dbToGain (-6.0), "out.wav" },
        GainCase { "MixZeroIsTheDrySignal", { "mix=0", "outGain=-12", "polarity=on" }, 1.0f, "out.wav" },
        GainCase { "HalfMixOfAFlippedSignalCancels", { "mix=50", "polarity=on" }, 0.0f, "out.wav" }),
    [] (const auto& info) { return std::string (info.param.name); });

//==================================================================================================
TEST (RenderClipper, HardAndSoftClippingShapeTheBoostedSignal)
{
    // The same factor of about 3.98 as outGain=12, applied before each reference curve.
    const float boost = dbToGain (12.0);
    struct Case
    {
        const char* mode;
        std::function<float (float)> curve;
    };
    // References: hard mode clamps to [-1, 1], and the mode chosen by index 0 follows tanh.
    const Case cases[] = { { "Hard", [] (float x) { return juce::jlimit (-1.0f, 1.0f, x); } },
                           { "0", [] (float x) { return std::tanh (x); } } }; // Soft, by its index

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        constexpr int length = 12000;
        TempFolder folder;
        // Clipping is on in this case's mode, after a +12 dB output gain, and compensated so the
        // samples line up.
        const auto render = renderSignal (
            folder, 2, 48000.0, length,
            withSets ({ "clipOn=on", juce::String ("clipMode=") + c.mode, "outGain=12" }, { "--compensate" }));
        ASSERT_EQ (render.run.exitCode, 0) << render.run.output;

        // The reference is built from the stored input, boost first and then the curve, so
        // clipping is expected after the output gain.
        juce::AudioBuffer<float> expected (render.input.samples);
        for (int ch = 0; ch < expected.getNumChannels(); ++ch)
            for (int i = 0; i < length; ++i)
                expected.setSample (ch, i, c.curve (boost * expected.getSample (ch, i)));

        EXPECT_LE (maxDifference (render.output.samples, kSettled, expected, kSettled, length - kSettled),
                   kGainTolerance);
        // Both curves keep every output sample within full scale over the input's length, ramps
        // included.
        EXPECT_LE (render.output.samples.getMagnitude (0, length), 1.0f);
    }
}

//==================================================================================================
TEST (RenderFormats, BitDepthAndContainerFollowTheOptions)
{
    struct Case
    {
        const char* outputName;
        int bits; // 0: not given
        int expectedBits;
        bool floatingPoint;
        // Largest allowed error: one quantisation step, 1/32768 for 16 bits and 1/8388608 for 24,
        // or kExact for float.
        float step;
    };
    // Giving no --bits yields 32-bit float in both containers; the uppercase out.AIFF checks that
    // the extension is matched regardless of case.
    const Case cases[] = {
        { "out.wav", 0, 32, true, kExact },           { "out.aiff", 0, 32, true, kExact },
        { "out.wav", 16, 16, false, 1.0f / 32768 },   { "out.aif", 16, 16, false, 1.0f / 32768 },
        { "out.wav", 24, 24, false, 1.0f / 8388608 }, { "out.AIFF", 24, 24, false, 1.0f / 8388608 },
        { "out.wav", 32, 32, true, kExact },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.outputName) + " " + juce::String (c.bits));
        constexpr int length = 6000;
        TempFolder folder;
        std::vector<juce::String> extra { "--compensate" };
        // --bits is passed only when the case gives one.
        if (c.bits != 0)
            extra.insert (extra.end(), { "--bits", juce::String (c.bits) });
        const auto render = renderSignal (folder, 2, 44100.0, length, extra, c.outputName);
        ASSERT_EQ (render.run.exitCode, 0) << render.run.output;

        EXPECT_EQ (render.output.bitsPerSample, c.expectedBits);
        EXPECT_EQ (render.output.floatingPoint, c.floatingPoint);
        // The output keeps the input's 44.1 kHz rate.
        EXPECT_EQ (render.output.sampleRate, 44100.0);
        ASSERT_GE (render.output.samples.getNumSamples(), length);
        // One step of the format, plus the rounding of the FFT convolution the kernel runs through.
        EXPECT_LE (maxDifference (render.output.samples, 0, render.input.samples, 0, length), c.step + 5.0e-7);
    }
}
