// A band slot as the block flow drives it: every kind under extreme records, rates and block sizes.
#include "SlotTestSupport.h"

#include "support/AddressSpaceCap.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <limits>

using namespace varneq;
using namespace varneq::test;

namespace
{
void writeCommon (BandControlRecord& r, int kind, int block)
{
    const bool odd = (block & 1) != 0;
    r.kind = kind;
    r.freqMod = odd ? 20000.0f : 20.0f;
    r.qMod = odd ? 6.0f : 0.3f;
    r.aux1Mod = odd ? 1.0f : 0.0f;
    r.aux2Mod = 1.0f;
    r.gainMinusOne = odd ? 30.62f : -0.97f; // +30 dB and -30 dB
    r.parallel = odd;
    r.latencyMs = odd ? 1000.0f : 0.0f;
    r.foldTime = odd ? 2000.0f : -2000.0f;
    r.delayMs = odd ? 2000.0f : 0.0f;
    r.fftOrder = 7 + block % 8;
    r.transientSetting = block % 4;
    r.feedback = 0.98f;
    r.fastPath = (block % 3) == 0;
    r.fadeDir = block % 3 - 1;
    r.fadeTarget = odd ? 1.0f : 0.0f;
}

// Kind 7 with every filter family in turn, the bell family with its sub-bands at the extremes.
void writeSmooth (BandControlRecord& r, int block)
{
    writeCommon (r, 7, block);
    r.filterType = (block / 2) % 6;
    r.cutOrder = 1 + block % 4;
    r.shapeFoldAmount = (block % 5) == 0 ? -1.0f : 1.0f;
    for (size_t k = 0; k < 4; ++k)
    {
        r.subFreq[k] = (block & 1) != 0 ? 30000.0f : 5.0f;
        r.subDelay[k] = (block & 1) != 0 ? 2000.0f : 0.0f;
    }
    r.subQ = (block & 1) != 0 ? 36.0f : 0.1f;
}

// Every float of the record not finite: the slot must carry on with sane values.
void writeGarbage (BandControlRecord& r, int block)
{
    const float bad[3] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity() };
    const float v = bad[block % 3];
    r.kind = 1 + block % 8;
    r.freqMod = r.qMod = r.aux1Mod = r.aux2Mod = r.gainMinusOne = v;
    r.latencyMs = r.foldTime = r.delayMs = r.subQ = r.shapeFoldAmount = r.feedback = r.fadeTarget = v;
    for (size_t k = 0; k < 4; ++k)
        r.subFreq[k] = r.subDelay[k] = v;
    r.fftOrder = block % 2 == 0 ? -5 : 99;
    r.transientSetting = 77;
    r.filterType = -3;
    r.cutOrder = 12;
    r.fadeDir = 9;
}
} // namespace

TEST (BandSlot, EveryKindStaysFiniteBoundedAndAllocationFreeUnderExtremeRecords)
{
    using Writer = void (*) (BandControlRecord&, int);
    const struct
    {
        const char* what;
        Writer write;
    } scenes[] = {
        { "brownian", [] (BandControlRecord& r, int b) { writeCommon (r, 1, b); } },
        { "runaway res", [] (BandControlRecord& r, int b) { writeCommon (r, 2, b); } },
        { "freq shift", [] (BandControlRecord& r, int b) { writeCommon (r, 3, b); } },
        { "parallel fold", [] (BandControlRecord& r, int b) { writeCommon (r, 4, b); } },
        { "shep", [] (BandControlRecord& r, int b) { writeCommon (r, 5, b); } },
        { "fft, frame changing every block", [] (BandControlRecord& r, int b) { writeCommon (r, 6, b); } },
        { "smooth fold, every family", writeSmooth },
        { "transient", [] (BandControlRecord& r, int b) { writeCommon (r, 8, b); } },
        { "kind changing every block", [] (BandControlRecord& r, int b) {
             b % 8 == 6 ? writeSmooth (r, b) : writeCommon (r, 1 + b % 8, b);
         } },
        { "non-finite record", writeGarbage },
    };

    for (double rate : { 22050.0, 44100.0, 96000.0, 192000.0 })
        for (int blockSize : { 1, 37, 4096 })
            for (const auto& scene : scenes)
            {
                SCOPED_TRACE (testing::Message() << scene.what << " at " << rate << " Hz, blocks of " << blockSize);
                SlotRig rig (rate, blockSize, 3);
                const size_t length = blockSize == 1 ? 3000 : (size_t) (0.3 * rate);
                Stereo input (length), output (length);
                input.left = noise (length, 1.0f, 7u);
                input.right = noise (length, 1.0f, 9u);
                for (size_t i = 0; i < length; i += 997)
                    input.left[i] = input.right[i] = (i / 997) % 2 == 0 ? 8.0f : -8.0f; // full-scale clicks and more

                int64_t allocations = 0;
                for (size_t start = 0, block = 0; start < length; start += (size_t) blockSize, ++block)
                {
                    scene.write (rig.record(), (int) (blockSize == 1 ? block / 50 : block));
                    const int n = (int) std::min ((size_t) blockSize, length - start);
                    const float* in[2] = { input.left.data() + start, input.right.data() + start };
                    float* out[2] = { output.left.data() + start, output.right.data() + start };
                    ScopedAllocationCounter counter;
                    rig.processBlock (in, out, 2, n);
                    allocations += counter.allocations();
                }
                EXPECT_EQ (allocations, 0);
                for (int c = 0; c < 2; ++c)
                    for (size_t i = 0; i < length; ++i)
                        ASSERT_TRUE (std::isfinite (output[c][i]) && std::abs (output[c][i]) <= 1.25f)
                            << "channel " << c << " sample " << i << ": " << output[c][i];
                EXPECT_TRUE (std::isfinite (rig.slot->getDrift()));
                EXPECT_TRUE (std::isfinite (rig.slot->getRunawayLevel()));
            }
}

TEST (BandSlot, MonoBlocksAndInPlaceSerialProcessingMatchTheStereoResult)
{
    // In serial routing the slot reads the buffer it shapes and adds into; it must give the same
    // result as reading a separate copy, on one channel as on two. (Serial bands run without latency.)
    for (int kind : { 1, 3, 4, 5, 6, 7, 8 })
    {
        SCOPED_TRACE (kind);
        auto setUp = [kind] (SlotRig& rig) {
            writeCommon (rig.record(), kind, 1);
            if (kind == 7)
                writeBellFold (rig.record(), 900.0f, 1.0f, 6.0f, 3.0f, 0.0f, 0.5f);
            rig.record().gainMinusOne = 1.0f;
            rig.record().latencyMs = 0.0f;
            rig.record().delayMs = 3.0f;
            rig.record().foldTime = 0.5f;
            rig.provideModelFromRecord(); // two of the rigs below are driven without runInto
        };
        const auto x = noise (9600, 0.3f);
        SlotRig copied (48000.0, 128), inPlace (48000.0, 128), mono (48000.0, 128);
        setUp (copied);
        setUp (inPlace);
        setUp (mono);

        Stereo input (x.size());
        input.left = input.right = x;
        const auto separate = copied.run (input);

        Stereo buffer = input;
        for (size_t start = 0; start < x.size(); start += 128)
        {
            float* io[2] = { buffer.left.data() + start, buffer.right.data() + start };
            inPlace.slot->process (io, io, io, 2, 128);
        }
        Stereo single (x.size());
        for (size_t start = 0; start < x.size(); start += 128)
        {
            const float* in[1] = { input.left.data() + start };
            float* out[1] = { single.left.data() + start };
            mono.processBlock (in, out, 1, 128);
        }

        for (size_t i = 0; i < x.size(); ++i)
        {
            ASSERT_NEAR (buffer.left[i], x[i] + separate.left[i], 1.0e-6f) << i;
            ASSERT_NEAR (single.left[i], separate.left[i], 1.0e-6f) << i;
        }
    }
}

TEST (BandSlot, AFoldStartsAfreshAfterAPause)
{
    // A band that left the slot (kind 0) and comes back in the fast path waits silent for its
    // crossfade: neither its old fade nor audio from its earlier run sounds again.
    SlotRig rig (48000.0, 256);
    writeBellFold (rig.record(), 1000.0f, 1.0f, 12.0f, 20.0f, 10.0f);
    rig.runMono (sine (1000.0, 48000.0, 9600));

    rig.record().kind = 0;
    rig.runMono (sine (1000.0, 48000.0, 2400));

    writeBellFold (rig.record(), 1000.0f, 1.0f, 12.0f, 20.0f, 10.0f);
    rig.record().fastPath = true;
    rig.record().fadeDir = 0;
    rig.record().fadeTarget = 0.0f;
    const auto out = rig.runMono (std::vector<float> (4800, 0.0f));
    EXPECT_LT (peak (out.left, 0, out.size()), 1.0e-6);
}

TEST (BandSlot, PublishesDriftAndLevelOnlyForTheirShapes)
{
    SlotRig rig (48000.0);
    writeCommon (rig.record(), 7, 0);
    writeBellFold (rig.record(), 1000.0f, 1.0f, 6.0f, 0.0f, 10.0f);
    rig.runMono (noise (4800, 1.0f));
    EXPECT_EQ (rig.slot->getDrift(), 0.0f);
    EXPECT_EQ (rig.slot->getRunawayLevel(), 0.0f);

    writeCommon (rig.record(), 2, 1);
    rig.record().qMod = 6.0f;
    rig.record().aux1Mod = 0.5f; // drive 1: the level can reach 1
    rig.runMono (noise (4800, 1.0f));
    EXPECT_GT (rig.slot->getRunawayLevel(), 0.5f);

    writeCommon (rig.record(), 1, 1);
    rig.runMono (noise (48000, 1.0f));
    EXPECT_NE (rig.slot->getDrift(), 0.0f);
}

TEST (BandSlot, StorageThatGrowsDuringPlayHandsOverWithoutABreak)
{
    // A bell folded by 10 ms plays from storage sized for a 20 ms range; the range then grows and the
    // fold glides to 30 ms while larger storage arrives in the same block. Against a slot that had
    // room for everything from the start, every sample is the same: the history moved across whole.
    SlotRig roomy;
    SlotRig growing;
    growing.slot->prepare (growing.fs);
    auto needFor = [] (double foldMs) { return SlotStorageNeed { (int) (foldMs * 48.0) + 2, 2, 0 }; };
    growing.slot->provideStorage (needFor (20.0));

    Stereo input (48000);
    input.left = noise (48000, 0.5f, 3u);
    input.right = noise (48000, 0.5f, 4u);
    Stereo a (input.size()), b (input.size());
    for (auto* rig : { &roomy, &growing })
        writeBellFold (rig->record(), 1000.0f, 1.0f, 6.0f, 10.0f, 0.0f);

    const int block = roomy.blockSize;
    for (int start = 0; start + block <= (int) input.size(); start += block)
    {
        if (start == 40 * block)
        {
            growing.slot->provideStorage (needFor (100.0)); // the tick posts first, then the record
            for (auto* rig : { &roomy, &growing })
                writeBellFold (rig->record(), 1000.0f, 1.0f, 6.0f, 30.0f, 0.0f);
        }
        const float* in[2] = { input.left.data() + start, input.right.data() + start };
        float* outA[2] = { a.left.data() + start, a.right.data() + start };
        float* outB[2] = { b.left.data() + start, b.right.data() + start };
        roomy.processBlock (in, outA, 2, block);
        growing.processBlock (in, outB, 2, block);
    }
    EXPECT_GT (rms (a.left, 0, a.size()), 0.01);
    EXPECT_TRUE (a.left == b.left);
    EXPECT_TRUE (a.right == b.right);

    // A band no longer used gives its storage back (the tick frees what the audio thread returned).
    growing.slot->provideStorage ({});
    std::vector<float> silence (256, 0.0f), out (256, 0.0f);
    const float* in[2] = { silence.data(), silence.data() };
    float* o[2] = { out.data(), out.data() };
    growing.processBlock (in, o, 2, 256);
    growing.slot->provideStorage ({});
    EXPECT_EQ (growing.slot->getStorageBytes(), 0u);
}

namespace
{
// In a child process out of memory: storage for one band cannot be made, the slot that asked for it
// stays silent, and a slot that had its storage before plays as ever. Exits 0 when so.
[[noreturn]] void playWithOneSlotStarved()
{
    SlotRig playing;
    auto starved = std::make_unique<BandSlot>();
    starved->prepare (48000.0);
    for (auto* r : { &playing.record(), &starved->control })
        writeBellFold (*r, 1000.0f, 1.0f, 6.0f, 5.0f, 0.0f);
    {
        const varneq::test::ScopedAddressSpaceCap cap (64u << 10);
        starved->provideStorage ({ 96000, 48000, 14 });
    }
    if (starved->getStorageBytes() != 0)
        std::_Exit (2); // the cap did not bite
    const auto x = noise (4096);
    std::vector<float> heard (4096, 0.0f), silent (4096, 0.0f);
    const float* in[2] = { x.data(), x.data() };
    float* a[2] = { heard.data(), heard.data() };
    float* b[2] = { silent.data(), silent.data() };
    playing.processBlock (in, a, 1, 4096);
    starved->process (in, b, b, 1, 4096);
    const bool ok = rms (heard, 2048, 4096) > 0.01 && peak (silent, 0, 4096) == 0.0;
    std::_Exit (ok ? 0 : 3);
}
} // namespace

TEST (BandSlot, ASlotWithoutStorageIsSilentAndOthersPlayOn)
{
#if ! VARNEQ_ADDRESS_SPACE_CAP_WORKS
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit this test sets";
#else
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (playWithOneSlotStarved(), testing::ExitedWithCode (0), "");
#endif
}
