// The smooth engine heard through the processor: bands in their slots, set through the host
// parameters and rendered offline, measured against the response model and the set fold.
#include "support/EngineRender.h"

#include <gtest/gtest.h>

using namespace varneq::test;

using namespace varneq::params;

namespace
{
// The slot's networks are linear only below the soft limiter's knee: measure with small impulses.
constexpr float kSmallImpulse = 0.01f;

// Band 0 set to `band` in the smooth engine, the rig prepared: its impulse response.
std::vector<float> smoothImpulseResponse (EngineRig& rig, BandSettings band)
{
    band.smoothFold = true;
    rig.setBand (0, band);
    rig.prepare();
    return rig.impulseResponse (32768, kSmallImpulse);
}
} // namespace

TEST (EngineSmoothSound, SlotMagnitudeFollowsTheModel)
{
    // At fold 0 the kind 7 band gives the model's curve: its aligned part is a cascade fitted to the
    // model on the control tick. Within the 0.5 dB a listener would not take for a tone change
    // anywhere the model is above -60 dB, and well away from the band's frequency every shape leaves
    // the signal alone or sits exactly on its plateau.
    const struct
    {
        const char* what;
        BandSettings band;
        double toleranceDb; // anywhere the model is above -60 dB
    } cases[] = {
        { "bell +6", { bell, 1000.0f, 6.0f, 1.0f }, 0.5 },
        { "bell -6", { bell, 1000.0f, -6.0f, 1.0f }, 0.5 },
        { "narrow bell +6", { bell, 1000.0f, 6.0f, 4.0f }, 0.5 },
        { "low shelf +6", { lowShelf, 1000.0f, 6.0f, 0.7f }, 0.5 },
        { "high shelf -6", { highShelf, 1000.0f, -6.0f, 0.7f }, 0.5 },
        { "tilt +6", { tilt, 1000.0f, 6.0f, 0.7f }, 0.5 },
        { "low cut 12 dB/oct", { lowCut, 1000.0f, 0.0f, 0.707f, 0.0f, 1, true, 0.0f, 1.0f / 8.0f }, 0.1 },
        { "low cut 24 dB/oct", { lowCut, 1000.0f, 0.0f, 0.707f, 0.0f, 1, true, 0.0f, 3.0f / 8.0f }, 0.1 },
        { "high cut 48 dB/oct", { highCut, 1000.0f, 0.0f, 0.707f, 0.0f, 1, true, 0.0f, 6.0f / 8.0f }, 0.1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineRig rig;
        const auto h = smoothImpulseResponse (rig, c.band);
        ASSERT_EQ (rig.processor.getSlot (0).getKind(), 7);

        const auto model = rig.modelBands (1);
        const double worst = worstDeviationDb (h, model, 20.0, 20000.0, 48000.0, -60.0, false);
        std::printf ("%-20s worst %.3f dB\n", c.what, worst);
        EXPECT_LT (worst, c.toleranceDb);
        for (double f : { 20.0, 60.0, 125.0, 8000.0, 12000.0, 20000.0 })
            if (modelDb (model, f, false) > -60.0)
                EXPECT_NEAR (magnitudeDbOf (h, f, 48000.0), modelDb (model, f, false), 0.1) << f << " Hz";
    }
}

TEST (EngineSmoothSound, ALateFoldMovesTheBandWithoutTouchingTheMagnitude)
{
    // A 0 dB bell or shelf folded later in the smooth engine: an all-pass cascade whose group delay
    // follows the fold. The magnitude stays flat everywhere; what the band selects arrives by the fold
    // (a bell's centre, a shelf's side well inside it), a bell's flanks by less, and far from the band
    // nothing moves by more than the sections' tails (a tenth of the fold at most: a few degrees of
    // phase there).
    const struct
    {
        const char* what;
        int shape;
        float freq, q, time;
        int range, latency;
        double inside, toleranceMs; // where the band selects fully, and how close to the fold it arrives
        std::initializer_list<double> outside;
    } cases[] = {
        { "bell 1 ms", bell, 1000.0f, 1.0f, 1.0f, 1, 480, 1000.0, 0.3, { 100.0, 10000.0 } },
        { "bell 5 ms", bell, 1000.0f, 1.0f, 5.0f, 1, 480, 1000.0, 0.3, { 100.0, 10000.0 } },
        { "bell 20 ms", bell, 1000.0f, 1.0f, 20.0f, 2, 960, 1000.0, 0.3, { 100.0, 10000.0 } },
        { "bell 40 ms", bell, 1000.0f, 1.0f, 40.0f, 3, 4800, 1000.0, 4.0, { 100.0, 10000.0 } },
        { "low shelf 200 Hz 5 ms", lowShelf, 200.0f, 0.7f, 5.0f, 1, 480, 40.0, 1.0, { 1000.0, 10000.0 } },
        { "low shelf 1 kHz 5 ms", lowShelf, 1000.0f, 0.7f, 5.0f, 1, 480, 250.0, 1.0, { 4000.0, 10000.0 } },
        { "high shelf 12 kHz 1 ms", highShelf, 12000.0f, 0.7f, 1.0f, 1, 480, 20000.0, 0.2, { 500.0, 3000.0 } },
        { "high shelf 4 kHz 2 ms", highShelf, 4000.0f, 0.7f, 2.0f, 1, 480, 16000.0, 0.4, { 500.0, 1000.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineRig rig;
        rig.setBand (0, { c.shape, c.freq, 0.0f, c.q, c.time, c.range, true });
        rig.prepare();
        const auto h = rig.impulseResponse (65536, kSmallImpulse);
        ASSERT_EQ (rig.processor.getLatencySamples(), c.latency);

        double worst = 0.0;
        for (const double f : logFrequencies (30.0, 16000.0, 400))
            worst = std::max (worst, std::abs (magnitudeDbOf (h, f, 48000.0)));
        EXPECT_LT (worst, 1.0) << "dB off flat";

        const double latencyMs = c.latency / 48.0;
        const auto foldAt = [&] (double hz) { return groupDelayAt (h, hz, 48000.0) / 48.0 - latencyMs; };
        EXPECT_NEAR (foldAt (c.inside), c.time, c.toleranceMs);
        if (c.shape == bell)
            for (double flank : { 707.0, 1414.0 })
            {
                EXPECT_LT (foldAt (flank), foldAt (1000.0)) << flank << " Hz";
                EXPECT_GT (foldAt (flank), 0.25 * c.time) << flank << " Hz";
            }
        for (double f : c.outside)
            EXPECT_NEAR (foldAt (f), 0.0, 0.1 * c.time + 0.1) << f << " Hz";
    }
}

TEST (EngineSmoothSound, AnEarlyFoldMovesTheBandByItsFoldTime)
{
    // Folded earlier, the band is taken from the undelayed input by four sub-bands moved by 0.75
    // (flanks) to 0.97 (centre) of the fold and scaled to sum to the whole band at its centre: the
    // centre's group delay lands between 0.75 and 1 times the fold, and the flanks half an octave out
    // move less than the centre.
    const struct
    {
        float time;
        int range;
        int latency;
    } cases[] = { { -5.0f, 1, 480 }, { -20.0f, 2, 960 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.time);
        EngineRig rig;
        rig.setBand (0, { bell, 1000.0f, 0.0f, 1.0f, c.time, c.range, true });
        rig.prepare();
        const auto h = rig.impulseResponse (32768, kSmallImpulse);
        ASSERT_EQ (rig.processor.getLatencySamples(), c.latency);

        const double latencyMs = c.latency / 48.0;
        const double centre = groupDelayAt (h, 1000.0, 48000.0) / 48.0 - latencyMs;
        EXPECT_LT (centre, 0.0);
        EXPECT_GE (std::abs (centre), 0.75 * std::abs (c.time) - 0.35);
        EXPECT_LE (std::abs (centre), std::abs (c.time) + 0.35);
        for (double flank : { 707.0, 1414.0 })
            EXPECT_LT (std::abs (groupDelayAt (h, flank, 48000.0) / 48.0 - latencyMs), std::abs (centre)) << flank << " Hz";
        for (double f : { 100.0, 10000.0 })
            EXPECT_NEAR (groupDelayAt (h, f, 48000.0) / 48.0, latencyMs, 0.5) << f << " Hz";
    }
}

TEST (EngineSmoothSound, FreqShiftMovesASineByTheSetHertz)
{
    const double rate = 48000.0;
    const float amplitude = 0.1f;
    const struct
    {
        float shiftHz;
        bool parallel;
        double shifted, unshifted; // expected amplitudes at 1000 + shift and at 1000 Hz
    } cases[] = {
        { 50.0f, false, amplitude, amplitude },
        { -70.0f, false, amplitude, amplitude },
        { 50.0f, true, 0.5 * amplitude, 1.5 * amplitude }, // half shifted, half the band at its own pitch
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.shiftHz << " Hz, parallel " << c.parallel);
        EngineRig rig;
        // +6 dB adds the shifted band at about unit level; range index 2 allows +/- 100 Hz.
        rig.setBand (0, { bell, 1000.0f, 6.0206f, 1.0f, c.shiftHz, 2, false, 0.0f, 0.5f, foldFreqShift, c.parallel });
        rig.prepare();
        rig.settle();
        const auto out = rig.run (ProcessorHarness::sine (2, 96000, 1000.0, rate, amplitude));
        ASSERT_EQ (rig.processor.getSlot (0).getKind(), 3);

        // The last second, after the shift has glided to its target.
        const size_t from = 48000, to = 96000;
        const double shifted = toneAmplitude (out[0], 1000.0 + c.shiftHz, rate, from, to);
        const double image = toneAmplitude (out[0], 1000.0 - c.shiftHz, rate, from, to);
        EXPECT_NEAR (shifted, c.shifted, 0.03 * c.shifted);
        EXPECT_NEAR (toneAmplitude (out[0], 1000.0, rate, from, to), c.unshifted, 0.03 * c.unshifted);
        EXPECT_LT (toDb (image / shifted), -30.0);
    }
}

TEST (EngineSmoothSound, WithEveryBandInSlotsTheFirStageFadesToTheDelayedInputAndStops)
{
    // A FIR bell is playing; a Freq Shift band at 0 dB sits in its slot adding exactly nothing. The
    // FIR band is switched off: the kernel crossfades to the pure latency, then the FIR stage fades
    // within 30 ms to the delayed input itself and stops convolving.
    EngineRig rig;
    rig.setBand (0, { bell, 1000.0f, 6.0f, 1.0f });
    rig.setBand (1, { bell, 1000.0f, 0.0f, 1.0f, 50.0f, 2, false, 0.0f, 0.5f, foldFreqShift });
    rig.prepare();
    rig.settle();
    const auto in = ProcessorHarness::noise (2, 48000, 0.5f, 3);
    const auto playing = rig.run (in);
    ASSERT_EQ (rig.processor.getSlot (1).getKind(), 3);
    double bellAudible = 0.0; // the FIR bell changes the sound
    for (size_t i = 480; i < playing[0].size(); ++i)
        bellAudible = std::max (bellAudible, (double) std::abs (playing[0][i] - in[0][i - 480]));
    ASSERT_GT (bellAudible, 0.1);
    const auto& conv = rig.processor.getFirEngine().getConvolution();
    ASSERT_EQ (conv.getDryBlend(), 0.0f);

    rig.setBandParam (0, "on", 0.0f);
    // Block by block: the output, and how far the FIR stage has faded to the dry signal.
    std::vector<float> out, blend;
    std::vector<int64_t> convolved;
    const int blocks = 48000 / rig.blockSize;
    for (int b = 0; b < blocks; ++b)
    {
        Signal block (2, std::vector<float> ((size_t) rig.blockSize));
        for (int c = 0; c < 2; ++c)
            std::copy (in[(size_t) c].begin() + b * rig.blockSize, in[(size_t) c].begin() + (b + 1) * rig.blockSize,
                       block[(size_t) c].begin());
        const auto o = rig.run (block);
        out.insert (out.end(), o[0].begin(), o[0].end());
        blend.push_back (conv.getDryBlend());
        convolved.push_back (conv.getConvolvedBlocks());
    }

    const auto firstFull = (int) (std::find (blend.begin(), blend.end(), 1.0f) - blend.begin());
    ASSERT_LT (firstFull, blocks - 10);
    const auto firstMoving = (int) (std::find_if (blend.begin(), blend.end(), [] (float v) { return v > 0.0f; })
                                    - blend.begin());
    // 30 ms are 1440 samples: the fade spans parts of at most four 512-sample blocks.
    EXPECT_GE (firstFull - firstMoving, 2);
    EXPECT_LE (firstFull - firstMoving, 3);

    // From then on the output is the input delayed by exactly the latency, sample for sample, and
    // the convolutions no longer run.
    const int latency = rig.processor.getLatencySamples();
    size_t mismatches = 0;
    for (size_t i = (size_t) (firstFull + 1) * (size_t) rig.blockSize; i < out.size(); ++i)
        mismatches += out[i] != in[0][i - (size_t) latency] ? 1u : 0u;
    EXPECT_EQ (mismatches, 0u);
    EXPECT_EQ (convolved.back(), convolved[(size_t) firstFull + 1]);
}

TEST (EngineSmoothSound, ABandSoundsTheSameInTheSmoothEngineAndInTheKernel)
{
    // A band moved from the smooth engine to the FIR kernel and back keeps its magnitude: both follow
    // the response model, so the switch changes nothing the ear could take for a tone change.
    const struct
    {
        const char* what;
        BandSettings band;
        double toleranceDb; // 30 Hz to 16 kHz, where the model is above -30 dB (a steep cut well above
                            // the kernel's resolution, which deviates by itself at 200 Hz)
    } cases[] = {
        { "bell +12 Q 1", { bell, 1000.0f, 12.0f, 1.0f }, 0.5 },
        { "bell -12 Q 3", { bell, 3000.0f, -12.0f, 3.0f }, 0.5 },
        { "bell +18 Q 0.5", { bell, 500.0f, 18.0f, 0.5f }, 1.0 },
        { "low shelf +6 Q 0.7", { lowShelf, 200.0f, 6.0f, 0.7f }, 0.5 },
        { "high shelf -6 Q 2", { highShelf, 4000.0f, -6.0f, 2.0f }, 0.5 },
        { "tilt +6", { tilt, 1000.0f, 6.0f, 0.7f }, 0.5 },
        { "flat bell +6", { flatBell, 1000.0f, 6.0f, 1.0f, 0.0f, 1, false, 0.0f, 0.9f }, 1.0 },
        // Ripple's lobes narrow towards the bottom: at a few hundred hertz the kernel smooths them
        // by itself (1.7 dB at 190 Hz for this band at 700 Hz, where the smooth engine is within 0.5).
        { "ripple -12, 3 ripples", { ripple, 3000.0f, -12.0f, 1.0f, 0.0f, 1, false, 0.4f, 0.5f }, 1.0 },
        { "high cut 96 dB/oct", { highCut, 8000.0f, 0.0f, 0.707f, 0.0f, 1, true, 0.0f, 1.0f }, 1.0 },
        { "low cut 72 dB/oct", { lowCut, 500.0f, 0.0f, 0.707f, 0.0f, 1, true, 0.0f, 7.0f / 8.0f }, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineRig rig;
        const auto smooth = smoothImpulseResponse (rig, c.band);
        ASSERT_EQ (rig.processor.getSlot (0).getKind(), 7);

        rig.setBandParam (0, "smoothFold", 0.0f);
        const auto kernel = rig.impulseResponse (32768, kSmallImpulse);
        ASSERT_EQ (rig.processor.getSlot (0).getKind(), 0);

        rig.setBandParam (0, "smoothFold", 1.0f);
        const auto back = rig.impulseResponse (32768, kSmallImpulse);
        ASSERT_EQ (rig.processor.getSlot (0).getKind(), 7);

        const auto model = rig.modelBands (1);
        double worst = 0.0;
        for (double f : logFrequencies (30.0, 16000.0, 120))
        {
            if (modelDb (model, f, false) <= -30.0)
                continue;
            const double k = magnitudeDbOf (kernel, f, 48000.0);
            worst = std::max ({ worst, std::abs (magnitudeDbOf (smooth, f, 48000.0) - k),
                                std::abs (magnitudeDbOf (back, f, 48000.0) - k) });
        }
        std::printf ("%-20s smooth vs kernel: worst %.2f dB\n", c.what, worst);
        EXPECT_LE (worst, c.toleranceDb);
    }
}

TEST (EngineSmoothSound, BoostsStayLinearAtHotLevels)
{
    // A boost in the smooth engine is the EQ itself, not something to limit: the same material 40 dB
    // quieter comes out exactly 40 dB quieter. Whatever bends the loud render shows up as the
    // difference between the two.
    const struct
    {
        const char* what;
        BandSettings band;
        bool noise;  // white noise, else a 1 kHz sine
        float level; // peak of the sine, or RMS of the noise
        bool serial = false;
    } cases[] = {
        { "+12 dB bell, sine at -6 dBFS", { bell, 1000.0f, 12.0f, 1.0f }, false, 0.5f },
        { "+12 dB bell, sine at -6 dBFS, serial", { bell, 1000.0f, 12.0f, 1.0f }, false, 0.5f, true },
        { "+24 dB bell, sine at -20 dBFS", { bell, 1000.0f, 24.0f, 1.0f }, false, 0.1f },
        { "+18 dB high shelf, noise at -20 dBFS", { highShelf, 4000.0f, 18.0f, 0.7f }, true, 0.1f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto render = [&] (float level)
        {
            EngineRig rig;
            auto band = c.band;
            band.smoothFold = true;
            rig.setBand (0, band);
            rig.setParam ("bandsSerial", c.serial ? 1.0f : 0.0f);
            rig.prepare();
            rig.settle();
            const int length = 48000;
            auto input = c.noise ? ProcessorHarness::noise (2, length, level * std::sqrt (3.0f), 5)
                                 : ProcessorHarness::sine (2, length, 1000.0, 48000.0, level);
            return rig.run (input)[0];
        };
        constexpr float quieter = 0.01f;
        const auto loud = render (c.level);
        const auto quiet = render (c.level * quieter);
        double signal = 0.0, residual = 0.0, peak = 0.0;
        for (size_t i = 0; i < loud.size(); ++i)
        {
            signal += (double) loud[i] * loud[i];
            const double d = loud[i] - quiet[i] / quieter;
            residual += d * d;
            peak = std::max (peak, (double) std::abs (loud[i]));
        }
        const double boosted = c.level * std::pow (10.0, c.band.gain / 20.0);
        EXPECT_GT (peak, c.noise ? 1.0 : 0.97 * boosted) << "the boost is heard at full level";
        EXPECT_LT (10.0 * std::log10 (residual / signal), -90.0);
    }
}
