// Kernel swaps, the dry blend and the silence skip of the FIR engine's audio stage.
#include "FirTestRig.h"
#include "support/AddressSpaceCap.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>

using varneq::test::FirRig;

namespace
{
constexpr int bell = 0;

// Direct convolution of x with h at output sample t (zero history before x starts).
double convolveAt (const std::vector<float>& x, const std::vector<float>& h, int64_t t)
{
    double sum = 0.0;
    const int64_t kMax = std::min<int64_t> ((int64_t) h.size() - 1, t);
    for (int64_t k = 0; k <= kMax; ++k)
        sum += (double) h[(size_t) k] * x[(size_t) (t - k)];
    return sum;
}

std::vector<float> pureDelay (int latency)
{
    std::vector<float> h ((size_t) latency + 1, 0.0f);
    h[(size_t) latency] = 1.0f;
    return h;
}

// Re-designs the kernel the check just posted, from the bands and layout it used.
std::vector<float> redesignLastKernel (const FirRig& rig)
{
    const auto& check = rig.engine.getKernelCheck();
    std::vector<float> h ((size_t) check.getLayout().length);
    varneq::FirKernelDesigner designer;
    designer.design (check.getLayout(), check.getDesignBands().data(), (int) check.getDesignBands().size(),
                     rig.sampleRate, rig.latencySamples * 1000.0 / rig.sampleRate, h.data());
    return h;
}

// Sweeps a FIR band's gain while a sine plays on the left and noise on the right, and compares
// the output with an offline crossfade between consecutive kernels along the engine's own
// crossfade positions: anything the two kernels and the input do not explain shows as an error.
void sweepAndCompare (bool offline)
{
    FirRig rig (48000.0, 512, 480, offline);
    rig.pace = ! offline;
    rig.prepare();
    auto& v = rig.band (0, bell, 1000.0, 0.0, 1.0);
    rig.movement = true;

    const int total = 1536 * 94;
    std::vector<std::vector<float>> input (2, std::vector<float> ((size_t) total));
    juce::Random random (5);
    for (int i = 0; i < total; ++i)
    {
        input[0][(size_t) i] = 0.5f * (float) std::sin (2.0 * M_PI * 1000.0 * i / 48000.0);
        input[1][(size_t) i] = 0.5f * (2.0f * random.nextFloat() - 1.0f);
    }

    // Gain rises 0 -> 12 dB over two seconds in control ticks; each posted kernel is captured.
    std::vector<std::vector<float>> kernels { pureDelay (rig.latencySamples) };
    std::vector<std::vector<float>> output (2, std::vector<float> ((size_t) total));
    for (int start = 0; start < total; start += rig.tickInterval)
    {
        const float t = std::min (1.0f, (float) start / (2.0f * 48000.0f));
        v.gain = v.gainMod = 12.0f * t;
        rig.samplesSinceTick = 1 << 30;
        const auto posts = rig.postedAtSample.size();
        std::vector<std::vector<float>> piece (2);
        for (int c = 0; c < 2; ++c)
            piece[(size_t) c].assign (input[(size_t) c].begin() + start, input[(size_t) c].begin() + start + rig.tickInterval);
        const auto out = rig.run (piece);
        if (rig.postedAtSample.size() > posts)
            kernels.push_back (redesignLastKernel (rig));
        for (int c = 0; c < 2; ++c)
            std::copy (out[(size_t) c].begin(), out[(size_t) c].end(), output[(size_t) c].begin() + start);
    }
    ASSERT_GE (rig.engine.getConvolution().getSwapCount(), 4); // about 16 when the loader is not starved

    // Rebuild the engine's crossfade gain per sample from its published position per block.
    double worst = 0.0;
    int64_t swaps = 0;
    float previousPosition = 1.0f;
    for (const auto& block : rig.blockLog)
    {
        const bool fading = block.swaps > swaps || (block.position > 0.0f && block.position < 1.0f);
        const int progressStart = fading && previousPosition < 1.0f
                                      ? (int) std::lround (previousPosition * block.crossfadeLength)
                                      : 0;
        const auto& from = kernels[(size_t) swaps];
        const auto& to = kernels[std::min ((size_t) swaps + 1, kernels.size() - 1)];
        for (int i = 0; i < block.length; i += 3)
        {
            const int64_t t = block.start + i;
            const double g = fading ? std::clamp ((double) (progressStart + i) / block.crossfadeLength, 0.0, 1.0) : 0.0;
            for (int c = 0; c < 2; ++c)
            {
                const auto& x = input[(size_t) c];
                const double expected = (1.0 - g) * convolveAt (x, from, t) + (g > 0.0 ? g * convolveAt (x, to, t) : 0.0);
                worst = std::max (worst, std::abs (expected - output[(size_t) c][(size_t) t]));
            }
        }
        swaps = block.swaps;
        previousPosition = block.position;
    }
    EXPECT_LT (worst, 2e-4);
}
} // namespace

TEST (XfadeConvolution, KernelSwapsAreExactlyTheCrossfadeOfTheTwoKernelsOffline) { sweepAndCompare (true); }

TEST (XfadeConvolution, KernelSwapsAreExactlyTheCrossfadeOfTheTwoKernelsInRealTime) { sweepAndCompare (false); }

TEST (XfadeConvolution, WithoutKernelBandsTheOutputFadesToTheDelayedInputAndStopsConvolving)
{
    FirRig rig;
    rig.prepare();
    rig.band (0, bell, 1000.0, 6.0, 1.0).smoothFold = true; // in the smooth engine, not the kernel
    rig.settle (0.1f);
    ASSERT_TRUE (rig.engine.hasNoFirBands());

    const auto& conv = rig.engine.getConvolution();
    const auto input = FirRig::noise (2, 48000, 0.5f, 3);
    const auto swappedAt = rig.samplesDone;
    const auto out = rig.run (input);

    // The flat kernel is the pure latency, so the 30 ms blend is seamless, and once it has
    // finished the output is the input delayed by exactly the latency.
    double duringFade = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 480; i < 48000; ++i)
        {
            const float expected = input[(size_t) c][(size_t) (i - 480)];
            const float got = out[(size_t) c][(size_t) i];
            if (rig.blockLog.back().start >= swappedAt && conv.getDryBlend() >= 1.0f && i >= 1440 + 512)
                ASSERT_EQ (got, expected) << i;
            duringFade = std::max (duringFade, (double) std::abs (got - expected));
        }
    EXPECT_LT (duringFade, 1e-5);
    EXPECT_EQ (conv.getDryBlend(), 1.0f);

    const auto convolved = conv.getConvolvedBlocks();
    rig.run (FirRig::noise (2, 8192, 0.5f, 4));
    EXPECT_EQ (conv.getConvolvedBlocks(), convolved);

    // A band coming back is heard only after its kernel has been crossfaded in, then over 30 ms.
    rig.views[0].smoothFold = false;
    rig.dirty.store (true);
    rig.settle();
    rig.run (FirRig::noise (2, 2048, 0.0f)); // the 30 ms return from the dry signal
    const auto h = rig.impulseResponse (8192);
    EXPECT_FALSE (rig.engine.hasNoFirBands());
    EXPECT_NEAR (varneq::test::magnitudeDbOf (h, 1000.0, 48000.0), 6.0, 0.05);
    EXPECT_GT (conv.getConvolvedBlocks(), convolved);
}

TEST (XfadeConvolution, LongSilenceStopsTheConvolutionsAndTheFirstLoudBlockIsComplete)
{
    FirRig rig;
    rig.prepare();
    rig.band (0, bell, 1000.0, 6.0, 1.0);
    rig.settle (0.1f);
    const auto h = redesignLastKernel (rig);
    const auto& conv = rig.engine.getConvolution();

    // Silence longer than latency + kernel + 8192 samples.
    rig.run (FirRig::noise (2, 480 + 4096 + 8192 + 2048, 0.0f));
    const auto stopped = conv.getConvolvedBlocks();
    rig.run (FirRig::noise (2, 4096, 0.0f));
    EXPECT_EQ (conv.getConvolvedBlocks(), stopped);

    const auto loud = FirRig::noise (2, 4096, 0.5f, 9);
    const auto out = rig.run (loud);
    EXPECT_GT (conv.getConvolvedBlocks(), stopped);
    double worst = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < 4096; ++t)
            worst = std::max (worst, std::abs (convolveAt (loud[(size_t) c], h, t) - out[(size_t) c][(size_t) t]));
    EXPECT_LT (worst, 1e-4);
}

TEST (XfadeConvolution, AudioStageNeverAllocatesWhileLoadingFadingOrPlaying)
{
    FirRig rig;
    rig.prepare();
    auto& v = rig.band (0, bell, 1000.0, 6.0, 1.0);
    rig.settle (0.1f);

    // A new kernel waits in the mailbox; the blocks that load it, wait, fade and swap allocate nothing.
    v.gain = v.gainMod = 3.0f;
    rig.dirty.store (true);
    ASSERT_TRUE (rig.tick().posted);
    rig.samplesSinceTick = -(1 << 30); // no further ticks inside the measured blocks
    juce::AudioBuffer<float> buffer (2, 512);
    const auto input = FirRig::noise (2, 512, 0.5f, 2);
    int64_t allocations = 0;
    const auto swaps = rig.engine.getConvolution().getSwapCount();
    for (int block = 0; block < 400; ++block)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input[(size_t) c].data(), 512);
        varneq::test::ScopedAllocationCounter counter;
        rig.dry.writeBlock (buffer.getReadPointer (0), buffer.getReadPointer (1), 512);
        rig.engine.process (buffer, 2, 512, rig.dry, 480);
        allocations += counter.allocations();
    }
    EXPECT_EQ (rig.engine.getConvolution().getSwapCount(), swaps + 1);
    EXPECT_EQ (allocations, 0);
}

namespace
{
// A child process whose address space is capped just above what it already uses: the stage's
// preparation runs out of memory, and the stage must still play the input, delayed by the
// latency, whatever kernel it is given. Exits 0 when it does.
[[noreturn]] void playAStagePreparedWithoutMemory()
{
    constexpr int latency = 100, block = 480, blocks = 20;
    varneq::DryDelayRing dry;
    dry.prepare (48000.0, block);
    juce::AudioBuffer<float> buffer (2, block);
    std::vector<float> input ((size_t) (block * blocks)), kernel (4096, 0.0f);
    juce::Random random (3);
    for (auto& x : input)
        x = random.nextFloat() - 0.5f;
    kernel[0] = 2.0f;
    auto stage = std::make_unique<varneq::XfadeConvolution>();

    {
        const varneq::test::ScopedAddressSpaceCap cap (64u << 10);
        stage->prepare (48000.0, block, 2, latency);
    }
    if (stage->isReady())
        std::_Exit (2); // the cap did not bite

    stage->setNoFirBands (false);
    stage->post (kernel.data(), (int) kernel.size(), {}, false);
    for (int b = 0; b < blocks; ++b)
    {
        const float* x = input.data() + b * block;
        dry.writeBlock (x, x, block);
        for (int c = 0; c < 2; ++c)
            std::copy (x, x + block, buffer.getWritePointer (c));
        stage->process (buffer, 2, block, dry, latency);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
            {
                const int t = b * block + i - latency;
                if (buffer.getSample (c, i) != (t >= 0 ? input[(size_t) t] : 0.0f))
                    std::_Exit (3);
            }
    }
    std::_Exit (0);
}
} // namespace

TEST (XfadeConvolution, WithoutMemoryForTheConvolutionTheStagePassesTheDelayedInput)
{
#if ! VARNEQ_ADDRESS_SPACE_CAP_WORKS
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit this test sets";
#else
    // In a freshly started copy of this program: earlier tests leave freed memory in the heap,
    // which would serve the stage's allocations under the cap.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (playAStagePreparedWithoutMemory(), testing::ExitedWithCode (0), "");
#endif
}

TEST (XfadeConvolution, KernelsNeedingAnotherSizeOfConvolutionCrossfadeJustAsExactly)
{
    // A 4096-tap kernel, then one reaching 60000 taps (the convolution grows while the first still
    // plays), then two short ones (the second lets it shrink again): each swap is exactly the
    // crossfade of the kernel before and the kernel after, whatever convolution plays them.
    struct Post
    {
        int block, length, crossfade;
    };
    const Post posts[] = { { 2, 4096, 1024 }, { 20, 60001, 2048 }, { 160, 3000, 512 }, { 300, 4096, 700 } };
    constexpr int block = 512, blocks = 400;

    juce::Random random (17);
    std::vector<std::vector<float>> kernels { { 1.0f } }; // the pure delay of a latency of 0
    for (const auto& p : posts)
    {
        std::vector<float> h ((size_t) p.length, 0.0f);
        for (int i = 0; i < std::min (p.length, 1500); ++i)
            h[(size_t) i] = (random.nextFloat() - 0.5f) * std::exp (-0.004f * (float) i);
        for (int k = 0; k < 12 && p.length > 1500; ++k)
            h[(size_t) (1500 + random.nextInt (p.length - 1500))] = random.nextFloat() - 0.5f;
        h.back() = 0.25f;
        kernels.push_back (h);
    }
    std::vector<std::vector<float>> input (2, std::vector<float> ((size_t) (block * blocks)));
    for (auto& channel : input)
        for (auto& x : channel)
            x = random.nextFloat() - 0.5f;

    varneq::XfadeConvolution stage;
    varneq::DryDelayRing dry;
    dry.prepare (48000.0, block);
    stage.prepare (48000.0, block, 2, 0);
    stage.setNoFirBands (false);
    std::vector<int> engineLengths;
    std::vector<std::vector<float>> output (2, std::vector<float> (input[0].size()));
    juce::AudioBuffer<float> buffer (2, block);
    size_t next = 0;
    for (int b = 0; b < blocks; ++b)
    {
        if (next < std::size (posts) && posts[next].block == b)
        {
            ASSERT_FALSE (stage.isPending()) << "post " << next;
            const auto& h = kernels[next + 1];
            stage.post (h.data(), (int) h.size(), { posts[next].crossfade }, false);
            engineLengths.push_back (stage.getEngineLength());
            ++next;
        }
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input[(size_t) c].data() + b * block, block);
        dry.writeBlock (buffer.getReadPointer (0), buffer.getReadPointer (1), block);
        stage.process (buffer, 2, block, dry, 0);
        stage.collectRetired();
        for (int c = 0; c < 2; ++c)
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + block, output[(size_t) c].begin() + b * block);
    }
    EXPECT_EQ (engineLengths, (std::vector<int> { 4096, 65536, 65536, 4096 }));

    // Sparse direct convolution in double, and the crossfades as the stage runs them.
    auto convolveAt = [] (const std::vector<float>& x, const std::vector<float>& h, int64_t t) {
        double sum = 0.0;
        for (int64_t k = 0; k < (int64_t) h.size() && k <= t; ++k)
            if (h[(size_t) k] != 0.0f)
                sum += (double) h[(size_t) k] * x[(size_t) (t - k)];
        return sum;
    };
    double worst = 0.0;
    for (int64_t t = 0; t < (int64_t) input[0].size(); t += 7)
    {
        size_t playing = 0;
        double g = 0.0;
        for (size_t p = 0; p < std::size (posts); ++p)
        {
            const int64_t start = (int64_t) posts[p].block * block;
            if (t >= start)
            {
                playing = p;
                g = std::min (1.0, (double) (t - start) / std::max (256, posts[p].crossfade));
            }
        }
        const bool anyPost = t >= (int64_t) posts[0].block * block;
        for (int c = 0; c < 2; ++c)
        {
            const auto& x = input[(size_t) c];
            const double expected = anyPost ? (1.0 - g) * convolveAt (x, kernels[playing], t) + g * convolveAt (x, kernels[playing + 1], t)
                                            : convolveAt (x, kernels[0], t);
            worst = std::max (worst, std::abs (expected - output[(size_t) c][(size_t) t]));
        }
    }
    EXPECT_LT (worst, 2e-5);
}
