// varneq-render's bad inputs: each one gets a one-line error, a non-zero exit, and leaves the
// folder exactly as it was (no output, no temporary file, an existing output untouched).

#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string_view>

using namespace varneq::test::tools;

namespace
{
// Frames in each fixture file made by the truncation and trailing-byte tests.
constexpr int kFixtureFrames = 4000;

// Cuts `bytes` off the end of a file, as an interrupted copy or download does.
void cutEnd (const juce::File& file, int bytes)
{
    // Opening an existing file with FileOutputStream puts the stream at its end, so the position
    // is moved back by `bytes` and the file is truncated there.
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (out.setPosition (file.getSize() - bytes));
    ASSERT_TRUE (out.truncate().wasOk());
}

// Writes a 32-bit size or offset field in place, in the container's byte order.
void putInt (juce::MemoryBlock& block, size_t at, juce::uint32 value, bool bigEndian)
{
    // Little-endian writes the low byte first (shifts 0, 8, 16, 24) and big-endian the high byte
    // first (24, 16, 8, 0), so 0x0000000D becomes 0D 00 00 00 or 00 00 00 0D.
    for (size_t i = 0; i < 4; ++i)
        block[at + i] = (char) (value >> (bigEndian ? 24 - 8 * i : 8 * i));
}

// Appends a chunk after the audio and counts it in the container's size, as a tagging tool does.
// The text has an odd length, so the chunk ends with a pad byte.
void appendChunk (const juce::File& file, const char* id, bool bigEndian)
{
    // Thirteen characters, so the chunk's size field records 13 and one pad byte follows to keep
    // the next chunk at an even offset.
    const juce::String text ("tagged later.");
    juce::MemoryBlock data;
    ASSERT_TRUE (file.loadFileAsData (data));
    data.append (id, 4);
    // putInt fills all four bytes, so the block's initial contents do not matter.
    juce::MemoryBlock size (4);
    putInt (size, 0, (juce::uint32) text.length(), bigEndian);
    data.append (size.getData(), 4);
    data.append (text.toRawUTF8(), (size_t) text.length());
    // Appends the string's terminating zero as the pad byte, which the chunk's size field does not
    // count.
    data.append ("", 1);
    // The top-level size at offset 4 counts everything after the first 8 bytes in both RIFF and
    // FORM files, so the new chunk is included in it.
    putInt (data, 4, (juce::uint32) data.getSize() - 8, bigEndian);
    ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
}

// Moves an AIFF file's sample frames `bytes` further on, which the SSND chunk's offset field allows.
void addSoundDataOffset (const juce::File& file, juce::uint32 bytes)
{
    juce::MemoryBlock data;
    ASSERT_TRUE (file.loadFileAsData (data));
    // Finds the first occurrence of the SSND bytes anywhere in the file.
    const auto ssnd = std::string_view (static_cast<const char*> (data.getData()), data.getSize()).find ("SSND");
    ASSERT_NE (ssnd, std::string_view::npos);

    const auto bigEndianAt = [&] (size_t at) { return juce::ByteOrder::bigEndianInt (data.begin() + at); };
    // Both enclosing sizes grow by the gap, and then the offset field is set to it.
    putInt (data, 4, bigEndianAt (4) + bytes, true);               // FORM size
    putInt (data, ssnd + 4, bigEndianAt (ssnd + 4) + bytes, true); // SSND size
    putInt (data, ssnd + 8, bytes, true);                          // offset
    const juce::MemoryBlock gap (bytes, true);
    // The zeroed gap goes at ssnd + 16, after the chunk's id, size, offset and block-size fields,
    // so it sits between that header and the first frame.
    data.insert (gap.getData(), gap.getSize(), ssnd + 16);
    ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
}

class RenderErrors : public ::testing::Test
{
protected:
    // Fixtures for the failure cases: a good stereo file, a three-channel file, text named .wav, a
    // preset that is not XML, XML with another root element, a junk state file and a subfolder.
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

    // Runs the tool and checks the common promises of a failure; returns the run for further checks.
    ToolRun expectFailure (const juce::StringArray& arguments, const juce::String& outputName = "out.wav")
    {
        // Snapshot of the folder's names, to show afterwards that nothing was added, a temporary
        // file included.
        const auto before = folder.names();
        const auto run = runRender (arguments);

        EXPECT_NE (run.exitCode, 0);
        EXPECT_NE (run.exitCode, -1) << "the tool did not finish";
        // Trimmed so a final line break does not count as a second line.
        const auto message = run.output.trim();
        EXPECT_TRUE (message.startsWith ("varneq-render: error: ")) << message;
        EXPECT_FALSE (message.containsAnyOf ("\r\n")) << "not one line: " << message;
        // outputName is the path the case would create; for the missing output folder it is that
        // folder, which must not appear either.
        EXPECT_FALSE ((folder / outputName).exists());
        EXPECT_EQ (folder.names(), before) << "the folder changed";
        return run;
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
    // Band settings use slots from b0 and solo or delta numbers from 1, so b20, solo 0 and solo 21
    // are out of range; band 3 is not in use with default settings; the last delta case must fail,
    // so the later b0_used=0 is the one that counts.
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
        { "solo of band 0", { in, out, "--solo", "0" }, "out.wav" },
        { "solo of band 21", { in, out, "--solo", "21" }, "out.wav" },
        { "delta of a band that is not a number", { in, out, "--delta", "low" }, "out.wav" },
        { "delta of a fractional band", { in, out, "--delta=1.5" }, "out.wav" },
        { "solo and delta together", { in, out, "--solo", "1", "--delta", "2" }, "out.wav" },
        { "solo given twice", { in, out, "--solo", "1", "--solo", "2" }, "out.wav" },
        { "solo of a band not in use", { in, out, "--solo", "3" }, "out.wav" },
        { "delta of a band switched off by a setting", { in, out, "--delta", "1", "--set", "b0_used=1", "--set",
                                                         "b0_used=0" }, "out.wav" },
        { "A/B slot that does not exist", { in, out, "--ab", "C" }, "out.wav" },
        { "A/B slot without its value", { in, out, "--ab" }, "out.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // All cases share one folder, and expectFailure checks it is unchanged, so no case leaves
        // anything behind for the next.
        expectFailure (c.arguments, c.outputName);
    }
}

TEST_F (RenderErrors, TruncatedInputsAreRefusedWithBothLengths)
{
    struct Case
    {
        const char* name;
        const char* fileName;
        int bits;
        // 4 bytes at 16 bits, 6 at 24, 8 at 32-bit float.
        int bytesPerFrame; // stereo
        // When non-zero, the AIFF's frames are moved that many bytes past the SSND header before
        // the cut.
        juce::uint32 soundDataOffset; // AIFF only
        int bytesCut;
    };
    // Cuts range from one byte of the last frame to every frame: 4000 × 4 bytes leaves a header
    // with no audio.
    const Case cases[] = {
        { "16-bit WAV missing part of its last frame", "cut16.wav", 16, 4, 0, 1 },
        { "16-bit WAV missing many frames", "cut16.wav", 16, 4, 0, 400 },
        { "32-bit float WAV", "cut32.wav", 32, 8, 0, 8 * 37 + 5 },
        { "24-bit AIFF", "cut24.aiff", 24, 6, 0, 600 },
        { "AIFF whose sound data starts after an offset", "offset.aif", 16, 4, 8, 1 },
        { "WAV with nothing left after its header", "empty.wav", 16, 4, 0, kFixtureFrames * 4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder / c.fileName;
        writeAudio (file, testSignal (2, kFixtureFrames), 48000.0, c.bits);
        if (c.soundDataOffset > 0)
            ASSERT_NO_FATAL_FAILURE (addSoundDataOffset (file, c.soundDataOffset));
        // The fixture must read back whole before the cut, so the failure comes from the cut
        // alone.
        ASSERT_EQ (readAudio (file).samples.getNumSamples(), kFixtureFrames);
        ASSERT_NO_FATAL_FAILURE (cutEnd (file, c.bytesCut));

        const auto run = expectFailure ({ file.getFullPathName(), path ("out.wav") });

        // Frames still whole, with a partial frame counted as missing: 1 byte at 16 bits leaves
        // 3999, and 301 bytes at 8 per frame leave 4000 − 38 = 3962.
        const auto present = kFixtureFrames - (c.bytesCut + c.bytesPerFrame - 1) / c.bytesPerFrame;
        EXPECT_TRUE (run.output.contains ("'" + file.getFullPathName() + "'")) << run.output;
        EXPECT_TRUE (run.output.contains ("truncated")) << run.output;
        // Spaces on both sides keep a count from matching inside a longer number.
        EXPECT_TRUE (run.output.contains (" " + juce::String (kFixtureFrames) + " ")) << run.output;
        EXPECT_TRUE (run.output.contains (" " + juce::String (present) + " ")) << run.output;
        // Removes the fixture, since a later case may reuse its name and each folder snapshot
        // should match the SetUp contents.
        file.deleteFile();
    }
}

TEST_F (RenderErrors, BytesAfterTheAudioAreNotATruncation)
{
    enum class Extra
    {
        chunk, // counted in the container's size
        strayBytes // not counted
    };
    struct Case
    {
        const char* fileName;
        int bits;
        Extra extra;
    };
    // WAV and AIFF each get one counted chunk and one run of stray bytes, at different depths.
    const Case cases[] = {
        { "in16.wav", 16, Extra::chunk },
        { "in32.wav", 32, Extra::strayBytes },
        { "in24.aiff", 24, Extra::chunk },
        { "in16.aif", 16, Extra::strayBytes },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        // The longer file starts as an exact copy, so only the added bytes differ.
        const auto plain = folder / c.fileName, longer = folder / ("longer-" + juce::String (c.fileName));
        writeAudio (plain, testSignal (2, kFixtureFrames), 48000.0, c.bits);
        ASSERT_TRUE (plain.copyFileTo (longer));
        // AIFF is big-endian and takes an ANNO chunk; WAV is little-endian and takes a LIST chunk.
        const bool aiff = plain.hasFileExtension ("aif;aiff");
        if (c.extra == Extra::chunk)
            ASSERT_NO_FATAL_FAILURE (appendChunk (longer, aiff ? "ANNO" : "LIST", aiff));
        else
            ASSERT_TRUE (longer.appendData ("\0\0\0", 3));
        ASSERT_GT (longer.getSize(), plain.getSize());

        const auto fromPlain = runRender ({ plain.getFullPathName(), path ("plain-out.wav") });
        const auto fromLonger = runRender ({ longer.getFullPathName(), path ("longer-out.wav") });
        ASSERT_EQ (fromPlain.exitCode, 0) << fromPlain.output;
        ASSERT_EQ (fromLonger.exitCode, 0) << fromLonger.output;

        const auto expected = readAudio (folder / "plain-out.wav"), rendered = readAudio (folder / "longer-out.wav");
        // The render includes its tail, so it is longer than the input's frames.
        ASSERT_GT (expected.samples.getNumSamples(), kFixtureFrames);
        ASSERT_EQ (rendered.samples.getNumSamples(), expected.samples.getNumSamples());
        // The extra bytes must change nothing: the two renders must be identical, not merely
        // close.
        EXPECT_EQ (maxDifference (rendered.samples, 0, expected.samples, 0, expected.samples.getNumSamples()), 0.0f);
    }
}

TEST_F (RenderErrors, AFailureLeavesAnExistingOutputUntouched)
{
    // An existing output with known text, which a failing render must leave as it is.
    ASSERT_TRUE ((folder / "out.wav").replaceWithText ("an earlier render"));
    const auto before = folder.names();

    // A setting that does not parse makes the run fail.
    const auto run = runRender ({ path ("in.wav"), path ("out.wav"), "--set", "outGain=loud" });
    EXPECT_NE (run.exitCode, 0);
    EXPECT_EQ ((folder / "out.wav").loadFileAsString(), "an earlier render");
    EXPECT_EQ (folder.names(), before);
}

TEST_F (RenderErrors, RefusesToOverwriteTheInput)
{
    // link.wav is a symbolic link to in.wav, for the cases that reach the input through a link.
    ASSERT_EQ (::symlink (path ("in.wav").toRawUTF8(), path ("link.wav").toRawUTF8()), 0);
    juce::MemoryBlock original;
    ASSERT_TRUE ((folder / "in.wav").loadFileAsData (original));

    // Each case names the input as an output, directly, through another spelling of its path or
    // through a link, or as the --save-state file.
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
        // The input's bytes are unchanged, not just its name.
        EXPECT_EQ (now, original);
        EXPECT_EQ (folder.names(), before);
    }
}

TEST (RenderHelp, HelpPrintsUsageAndSucceeds)
{
    // Help is read from standard output, whereas errors are read from standard error.
    const auto run = runRender ({ "--help" }, juce::ChildProcess::wantStdOut);
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_TRUE (run.output.startsWith ("Usage: varneq-render IN OUT")) << run.output;
}
