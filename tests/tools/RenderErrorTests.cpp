// varneq-render's bad inputs: each one gets a one-line error, a non-zero exit, and leaves the
// folder exactly as it was (no output, no temporary file, an existing output untouched).

#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace varneq::test::tools;

namespace
{
class RenderErrors : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeAudio (folder / "in.wav", testSignal (2, 4000), 48000.0);
        writeAudio (folder / "three.wav", testSignal (3, 4000), 48000.0);
        ASSERT_TRUE ((folder / "text.wav").replaceWithText ("this is not audio"));
        ASSERT_TRUE ((folder / "notxml.xml").replaceWithText ("PARAMS outGain=3"));
        ASSERT_TRUE ((folder / "other.xml").replaceWithText ("<?xml version=\"1.0\"?>\n<SETTINGS gain=\"3\"/>"));
        ASSERT_TRUE ((folder / "junk.state").replaceWithText ("VC2! but not really a state"));
        ASSERT_TRUE ((folder / "sub").createDirectory());
    }

    juce::String path (const juce::String& name) const { return (folder / name).getFullPathName(); }

    // Runs the tool and checks the common promises of a failure.
    void expectFailure (const juce::StringArray& arguments, const juce::String& outputName = "out.wav")
    {
        const auto before = folder.names();
        const auto run = runRender (arguments);

        EXPECT_NE (run.exitCode, 0);
        EXPECT_NE (run.exitCode, -1) << "the tool did not finish";
        const auto message = run.output.trim();
        EXPECT_TRUE (message.startsWith ("varneq-render: error: ")) << message;
        EXPECT_FALSE (message.containsAnyOf ("\r\n")) << "not one line: " << message;
        EXPECT_FALSE ((folder / outputName).exists());
        EXPECT_EQ (folder.names(), before) << "the folder changed";
    }

    TempFolder folder;
};
} // namespace

TEST_F (RenderErrors, BadInputsFailCleanly)
{
    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        const char* outputName;
    };
    const auto in = path ("in.wav"), out = path ("out.wav");
    const Case cases[] = {
        { "missing input", { path ("missing.wav"), out }, "out.wav" },
        { "input is not audio", { path ("text.wav"), out }, "out.wav" },
        { "input is a folder", { path ("sub"), out }, "out.wav" },
        { "more than two channels", { path ("three.wav"), out }, "out.wav" },
        { "unknown parameter", { in, out, "--set", "loudness=3" }, "out.wav" },
        { "band slot that does not exist", { in, out, "--set", "b20_freq=100" }, "out.wav" },
        { "number that does not parse", { in, out, "--set", "outGain=loud" }, "out.wav" },
        { "number with trailing text", { in, out, "--set", "outGain=3dB" }, "out.wav" },
        { "unknown choice label", { in, out, "--set", "b0_shape=Wobble" }, "out.wav" },
        { "fractional choice index", { in, out, "--set", "b0_shape=2.5" }, "out.wav" },
        { "switch that does not parse", { in, out, "--set", "bypassAll=maybe" }, "out.wav" },
        { "setting without a value", { in, out, "--set", "outGain" }, "out.wav" },
        { "good setting before a bad one", { in, out, "--set", "outGain=-3", "--set", "mix=lots" }, "out.wav" },
        { "unknown option", { in, out, "--frobnicate" }, "out.wav" },
        { "option without its value", { in, out, "--block" }, "out.wav" },
        { "block size zero", { in, out, "--block", "0" }, "out.wav" },
        { "block size not a number", { in, out, "--block=big" }, "out.wav" },
        { "unsupported bit depth", { in, out, "--bits", "20" }, "out.wav" },
        { "unsupported output format", { in, path ("out.mp3") }, "out.mp3" },
        { "output folder missing", { in, path ("nowhere/out.wav") }, "nowhere" },
        { "output is a folder", { in, path ("sub") }, "out.wav" },
        { "one file only", { in }, "out.wav" },
        { "three files", { in, out, path ("extra.wav") }, "out.wav" },
        { "missing preset", { in, out, "--preset", path ("missing.xml") }, "out.wav" },
        { "preset that is not XML", { in, out, "--preset", path ("notxml.xml") }, "out.wav" },
        { "preset of something else", { in, out, "--preset", path ("other.xml") }, "out.wav" },
        { "missing state", { in, out, "--state", path ("missing.state") }, "out.wav" },
        { "state that is not a state block", { in, out, "--state", path ("junk.state") }, "out.wav" },
        { "state given twice", { in, out, "--state", path ("junk.state"), "--state", path ("junk.state") }, "out.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectFailure (c.arguments, c.outputName);
    }
}

TEST_F (RenderErrors, AFailureLeavesAnExistingOutputUntouched)
{
    ASSERT_TRUE ((folder / "out.wav").replaceWithText ("an earlier render"));
    const auto before = folder.names();

    const auto run = runRender ({ path ("in.wav"), path ("out.wav"), "--set", "outGain=loud" });
    EXPECT_NE (run.exitCode, 0);
    EXPECT_EQ ((folder / "out.wav").loadFileAsString(), "an earlier render");
    EXPECT_EQ (folder.names(), before);
}

TEST_F (RenderErrors, RefusesToOverwriteTheInput)
{
    ASSERT_EQ (::symlink (path ("in.wav").toRawUTF8(), path ("link.wav").toRawUTF8()), 0);
    juce::MemoryBlock original;
    ASSERT_TRUE ((folder / "in.wav").loadFileAsData (original));

    const juce::StringArray cases[] = {
        { path ("in.wav"), path ("in.wav") },                       // the same path
        { path ("in.wav"), path ("sub/../in.wav") },                // another spelling of it
        { path ("in.wav"), path ("link.wav") },                     // a link to it
        { path ("link.wav"), path ("in.wav") },                     // read through a link
        { path ("in.wav"), path ("out.wav"), "--save-state", path ("in.wav") }, // the state file
    };

    for (const auto& arguments : cases)
    {
        SCOPED_TRACE (arguments.joinIntoString (" "));
        const auto before = folder.names();
        const auto run = runRender (arguments);

        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.contains ("input")) << run.output;
        juce::MemoryBlock now;
        ASSERT_TRUE ((folder / "in.wav").loadFileAsData (now));
        EXPECT_EQ (now, original);
        EXPECT_EQ (folder.names(), before);
    }
}

TEST (RenderHelp, HelpPrintsUsageAndSucceeds)
{
    const auto run = runRender ({ "--help" }, juce::ChildProcess::wantStdOut);
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_TRUE (run.output.startsWith ("Usage: varneq-render IN OUT")) << run.output;
}
