// The partitioned convolution against plain direct convolution: exact from the first sample for
// any kernel length and any way of cutting the input into calls, two voices from one input, and
// no allocation while processing.

#include "dsp/fir/PartitionedConvolver.h"
#include "support/AllocationCounter.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using varneq::PartitionedConvolver;

namespace
{
using Signal = std::vector<std::vector<float>>;

Signal noise (int channels, int length, int seed)
{
    juce::Random random (seed);
    Signal s ((size_t) channels, std::vector<float> ((size_t) length));
    for (auto& channel : s)
        for (auto& x : channel)
            x = 2.0f * random.nextFloat() - 1.0f;
    return s;
}

// A kernel dense over its first `dense` taps, then `sparse` single taps spread up to `length` (so
// the long levels are exercised without a slow reference).
std::vector<float> makeKernel (int length, int dense, int sparse, int seed)
{
    juce::Random random (seed);
    std::vector<float> h ((size_t) length, 0.0f);
    for (int i = 0; i < std::min (dense, length); ++i)
        h[(size_t) i] = (2.0f * random.nextFloat() - 1.0f) * std::exp (-0.002f * (float) i);
    for (int k = 0; k < sparse && length > dense; ++k)
        h[(size_t) (dense + random.nextInt (length - dense))] = 2.0f * random.nextFloat() - 1.0f;
    if (length > 0)
        h.back() = 0.5f; // the last tap counts too
    return h;
}

std::vector<double> directConvolution (const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y (x.size(), 0.0);
    for (size_t k = 0; k < h.size(); ++k)
        if (h[k] != 0.0f)
            for (size_t n = k; n < x.size(); ++n)
                y[n] += (double) h[k] * (double) x[n - k];
    return y;
}

// Runs `input` through voice 0 in calls whose sizes come from `nextSize`.
template <typename NextSize>
Signal run (PartitionedConvolver& convolver, const Signal& input, NextSize nextSize)
{
    const int length = (int) input[0].size();
    Signal out (input.size(), std::vector<float> ((size_t) length));
    for (int start = 0; start < length;)
    {
        const int n = std::min (nextSize(), length - start);
        const float* in[2] = { input[0].data() + start, input[input.size() - 1].data() + start };
        float* o[2] = { out[0].data() + start, out[out.size() - 1].data() + start };
        convolver.process (in, o, nullptr, (int) input.size(), n);
        start += n;
    }
    return out;
}

// A convolver prepared for kernels up to maxLength, playing `taps` on voice 0.
struct Playing
{
    PartitionedConvolver convolver;
    std::unique_ptr<PartitionedConvolver::Kernel> kernel;

    Playing (int maxLength, int channels, const std::vector<float>& taps)
    {
        EXPECT_TRUE (convolver.prepare (maxLength, channels));
        kernel = convolver.makeKernel();
        kernel->set (taps.data(), (int) taps.size());
        convolver.setKernel (0, kernel.get());
    }
};

double worstError (const std::vector<float>& y, const std::vector<double>& reference)
{
    double worst = 0.0;
    for (size_t i = 0; i < y.size(); ++i)
        worst = std::max (worst, std::abs ((double) y[i] - reference[i]));
    return worst;
}
} // namespace

TEST (PartitionedConvolver, MatchesDirectConvolutionForEveryLengthAndCallSize)
{
    struct Case
    {
        int maxLength, kernelLength, dense, sparse, inputLength, callSize; // callSize 0: random 1..3000
    };
    const Case cases[] = {
        { 4096, 1, 1, 0, 3000, 64 },         { 4096, 63, 63, 0, 3000, 1 },      { 4096, 64, 64, 0, 3000, 7 },
        { 4096, 65, 65, 0, 3000, 512 },      { 4096, 300, 300, 0, 5000, 1024 }, { 4096, 600, 600, 0, 6000, 0 },    { 4096, 4096, 4096, 0, 12000, 100 },
        { 16384, 16384, 3000, 80, 40000, 0 }, { 262144, 262144, 2000, 60, 300000, 4096 },
        { 262144, 70000, 700, 40, 150000, 16384 }, { 32768, 20000, 5000, 30, 60000, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "kernel " << c.kernelLength << " of " << c.maxLength << ", calls of "
                                         << c.callSize);
        const auto h = makeKernel (c.kernelLength, c.dense, c.sparse, c.kernelLength);
        Playing playing (c.maxLength, 2, h);

        const auto input = noise (2, c.inputLength, 3);
        juce::Random sizes (11);
        const auto out = run (playing.convolver, input, [&] { return c.callSize > 0 ? c.callSize : 1 + sizes.nextInt (3000); });
        for (size_t ch = 0; ch < 2; ++ch)
        {
            const auto reference = directConvolution (input[ch], h);
            double scale = 0.0;
            for (auto v : reference)
                scale = std::max (scale, std::abs (v));
            EXPECT_LT (worstError (out[ch], reference), 2.0e-6 * std::max (1.0, scale)) << "channel " << ch;
        }
    }
}

TEST (PartitionedConvolver, EachWayOfCuttingTheInputRepeatsBitForBitAndAllAgree)
{
    // Whole aligned blocks of 512 take the shorter road through the second level; any other cut goes
    // through the head and the smallest level. The roads round differently in the last bits only,
    // and a given cut always gives the same bits.
    const auto h = makeKernel (40000, 3000, 50, 5);
    const auto input = noise (2, 90000, 9);
    Signal first;
    for (int callSize : { 1, 40000, 13, 512, 2048, 0 })
    {
        SCOPED_TRACE (testing::Message() << "calls of " << callSize);
        Signal runs[2];
        for (auto& out : runs)
        {
            Playing playing (65536, 2, h);
            juce::Random sizes (callSize + 1);
            out = run (playing.convolver, input, [&] { return callSize > 0 ? callSize : 1 + sizes.nextInt (5000); });
        }
        EXPECT_TRUE (runs[0] == runs[1]);
        if (first.empty())
            first = runs[0];
        double worst = 0.0;
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < first[ch].size(); ++i)
                worst = std::max (worst, (double) std::abs (runs[0][ch][i] - first[ch][i]));
        EXPECT_LT (worst, 2.0e-5); // outputs reach about 20
    }
}

TEST (PartitionedConvolver, ASecondVoicePlaysItsKernelExactlyFromTheNextSample)
{
    struct Case
    {
        int callSize, switchAt;
    };
    // Inside a block of every level; on a boundary of the second level only, between whole blocks.
    for (const Case c : { Case { 300, 41234 }, Case { 1024, 41472 } })
    {
        SCOPED_TRACE (testing::Message() << "calls of " << c.callSize);
        PartitionedConvolver convolver;
        ASSERT_TRUE (convolver.prepare (65536, 1));
        auto first = convolver.makeKernel();
        auto second = convolver.makeKernel();
        const auto h1 = makeKernel (30000, 2000, 40, 1);
        const auto h2 = makeKernel (50000, 1500, 40, 2);
        first->set (h1.data(), (int) h1.size());
        second->set (h2.data(), (int) h2.size());
        convolver.setKernel (0, first.get());

        const auto input = noise (1, 120000, 4);
        std::vector<float> out0 (input[0].size()), out1 (input[0].size());
        const int switchAt = c.switchAt;
        for (int start = 0; start < (int) input[0].size(); start += c.callSize)
        {
            int n = std::min (c.callSize, (int) input[0].size() - start);
            if (start < switchAt && start + n > switchAt)
                n = switchAt - start;
            if (start == switchAt)
                convolver.setKernel (1, second.get());
            const float* in[1] = { input[0].data() + start };
            float* o0[1] = { out0.data() + start };
            float* o1[1] = { out1.data() + start };
            convolver.process (in, o0, o1, 1, n);
            if (start < switchAt && start + n == switchAt)
                start = switchAt - c.callSize; // the loop's step lands on the switch
        }

        // Float rounding of sums over thousands of taps: about 1e-7 of the signal's size.
        const auto ref1 = directConvolution (input[0], h1);
        const auto ref2 = directConvolution (input[0], h2);
        EXPECT_LT (worstError (out0, ref1), 3.0e-5);
        const std::vector<float> after (out1.begin() + switchAt, out1.end());
        const std::vector<double> ref2After (ref2.begin() + switchAt, ref2.end());
        EXPECT_LT (worstError (after, ref2After), 3.0e-5);
        // Before the switch voice 1 was silent and wrote nothing.
        EXPECT_EQ (out1[(size_t) switchAt - 1], 0.0f);
    }
}

TEST (PartitionedConvolver, ProcessingAndKernelChangesAllocateNothing)
{
    PartitionedConvolver convolver;
    ASSERT_TRUE (convolver.prepare (262144, 2));
    auto a = convolver.makeKernel();
    auto b = convolver.makeKernel();
    const auto h = makeKernel (262144, 500, 30, 7);
    a->set (h.data(), (int) h.size());
    b->set (h.data(), 5000);
    const auto input = noise (2, 16384, 1);
    std::vector<float> out0 (16384), out1 (16384), out2 (16384), out3 (16384);
    const float* in[2] = { input[0].data(), input[1].data() };
    float* o0[2] = { out0.data(), out1.data() };
    float* o1[2] = { out2.data(), out3.data() };

    varneq::test::ScopedAllocationCounter counter;
    convolver.setKernel (0, a.get());
    for (int round = 0; round < 40; ++round)
    {
        const int n = 1 << (round % 15); // 1 .. 16384
        if (round == 20)
            convolver.setKernel (1, b.get());
        convolver.process (in, o0, o1, 2, n);
    }
    convolver.reset();
    for (int round = 0; round < 40; ++round) // whole aligned blocks, a voice leaving and coming back
    {
        if (round % 10 == 5)
            convolver.setKernel (round % 20 == 5 ? 0 : 1, nullptr);
        if (round % 10 == 8)
            convolver.setKernel (round % 20 == 8 ? 0 : 1, round % 20 == 8 ? a.get() : b.get());
        convolver.process (in, o0, o1, 2, 512 << (round % 4));
    }
    a->set (h.data(), 100000); // a kernel made on the tick's thread allocates nothing either
    EXPECT_EQ (counter.allocations(), 0);
}

TEST (PartitionedConvolver, NonFiniteInputCountsAsSilence)
{
    const auto h = makeKernel (16384, 3000, 20, 8);
    Playing playing (16384, 1, h);

    auto input = noise (1, 40000, 5);
    auto clean = input;
    for (int i : { 10, 5000, 5001, 17000 })
    {
        input[0][(size_t) i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
        clean[0][(size_t) i] = 0.0f;
    }
    const auto out = run (playing.convolver, input, [] { return 333; });
    const auto reference = directConvolution (clean[0], h);
    for (auto v : out[0])
        ASSERT_TRUE (std::isfinite (v));
    EXPECT_LT (worstError (out[0], reference), 3.0e-5);
}

TEST (PartitionedConvolver, ResetForgetsTheInput)
{
    Playing playing (4096, 1, makeKernel (4096, 4096, 0, 3));
    auto& convolver = playing.convolver;
    const auto loud = noise (1, 3000, 2);
    run (convolver, loud, [] { return 256; });
    EXPECT_TRUE (convolver.hasHeardInput());

    convolver.reset();
    EXPECT_FALSE (convolver.hasHeardInput());
    const Signal silence (1, std::vector<float> (6000, 0.0f));
    const auto out = run (convolver, silence, [] { return 256; });
    for (auto v : out[0])
        ASSERT_EQ (v, 0.0f);
}
