// Several bands at once, heard through the processor in parallel routing: whichever engine each band
// runs in, together they sound like the curve the display draws (the bands' sum in dB), a cut removes
// everything below it, and a folded band moves its own region without disturbing the others.
#include "support/EngineRender.h"

#include <gtest/gtest.h>

#include <random>

using namespace varneq::test;
using namespace varneq::params;

namespace
{
// The slots' folds are linear only below their limiter's knee: measure with small impulses.
constexpr float kSmallImpulse = 0.01f;

struct MixBand
{
    BandSettings settings;
    bool inKernel; // the band's magnitude is designed into the FIR kernel (smooth fold off, or a notch)
};

// A random scene of 2 to 20 bands of the shapes that shape the spectrum, each smooth or in the kernel.
std::vector<MixBand> randomScene (std::mt19937& random, bool loud)
{
    static constexpr int shapes[] = { bell, flatBell, ripple, lowShelf, highShelf, tilt, lowCut, highCut, notch };
    auto uniform = [&random] (double lo, double hi) { return std::uniform_real_distribution<double> (lo, hi) (random); };
    const int count = std::uniform_int_distribution<int> (2, 20) (random);
    const double maxGain = loud ? 18.0 : 12.0;

    std::vector<MixBand> scene;
    for (int b = 0; b < count; ++b)
    {
        BandSettings s;
        s.shape = shapes[std::uniform_int_distribution<int> (0, 8) (random)];
        // Cuts where a mix has them: low cuts in the lows, high cuts in the highs.
        const double lowest = s.shape == highCut ? 3000.0 : 30.0, highest = s.shape == lowCut ? 250.0 : 12000.0;
        s.freq = (float) std::exp2 (uniform (std::log2 (lowest), std::log2 (highest)));
        s.gain = (float) uniform (-maxGain, maxGain);
        s.q = (float) std::exp2 (uniform (std::log2 (0.3), std::log2 (6.0)));
        // Ripple: 1 to 3 ripples. More ripples on a wide band put lobes beyond the smooth engine's
        // sections (a band on its own then misses its outer lobes, whatever the others do).
        s.aux1 = (float) uniform (0.0, 0.4);
        s.aux2 = (float) uniform (0.0, 1.0);              // Flat Bell's flatness, a cut's slope
        s.smoothFold = std::bernoulli_distribution (0.5) (random);
        scene.push_back ({ s, s.shape == notch || ! s.smoothFold });
    }
    return scene;
}

// What the scene should sound like at `hz`: the curve, except that the kernel compresses its own bands'
// sum beyond its range (firSoftLimitDb), as it always has.
double expectedDb (const std::vector<varneq::Band>& model, const std::vector<MixBand>& scene, double hz)
{
    std::vector<varneq::Band> kernelBands, slotBands;
    for (size_t b = 0; b < model.size(); ++b)
        (scene[b].inKernel ? kernelBands : slotBands).push_back (model[b]);
    return modelDb (kernelBands, hz, true) + modelDb (slotBands, hz, false);
}

// The magnitude in dB of `h` at each of `freqs` (Goertzel: one recursion per frequency).
std::vector<double> magnitudesDb (const std::vector<float>& h, const std::vector<double>& freqs, double rate)
{
    std::vector<double> out;
    for (double f : freqs)
    {
        const double w = 2.0 * M_PI * f / rate, k = 2.0 * std::cos (w);
        double s1 = 0.0, s2 = 0.0;
        for (float x : h)
        {
            const double s0 = x + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double re = s1 - s2 * std::cos (w), im = s2 * std::sin (w);
        out.push_back (10.0 * std::log10 (re * re + im * im + 1.0e-300));
    }
    return out;
}

struct SceneRender
{
    std::vector<double> mixDb;                // the scene
    std::vector<std::vector<double>> aloneDb; // the kernel's bands together, and each smooth band alone
    std::vector<double> curve;                // the bands' sum in dB, as the display draws it
    std::vector<double> expected;             // expectedDb of the scene
    std::vector<std::vector<double>> expectedEach; // expectedDb of each of those parts
};

SceneRender renderScene (const std::vector<MixBand>& bands, double rate, const std::vector<double>& freqs)
{
    const int length = rate > 50000.0 ? 65536 : 32768;
    SceneRender r;
    {
        EngineRig rig (true, 2, rate, 512);
        for (size_t b = 0; b < bands.size(); ++b)
            rig.setBand ((int) b, bands[b].settings);
        rig.prepare();
        const auto h = rig.impulseResponse (length, kSmallImpulse);
        for (size_t b = 0; b < bands.size(); ++b)
            EXPECT_EQ (rig.processor.getSlot ((int) b).getKind() == 7, ! bands[b].inKernel || bands[b].settings.shape == notch)
                << "band " << b;
        r.mixDb = magnitudesDb (h, freqs, rate);
        const auto model = rig.modelBands ((int) bands.size());
        for (double f : freqs)
        {
            r.curve.push_back (modelDb (model, f, false));
            r.expected.push_back (expectedDb (model, bands, f));
        }
    }
    // The kernel's bands together (one kernel, as in the scene), and each smooth band on its own.
    std::vector<std::vector<MixBand>> parts (1);
    for (const auto& band : bands)
    {
        if (band.inKernel)
            parts[0].push_back (band);
        else
            parts.push_back ({ band });
    }
    for (const auto& part : parts)
    {
        if (part.empty())
            continue;
        EngineRig rig (true, 2, rate, 512);
        for (size_t b = 0; b < part.size(); ++b)
            rig.setBand ((int) b, part[b].settings);
        rig.prepare();
        r.aloneDb.push_back (magnitudesDb (rig.impulseResponse (length, kSmallImpulse), freqs, rate));
        const auto model = rig.modelBands ((int) part.size());
        std::vector<double> each;
        for (double f : freqs)
            each.push_back (expectedDb (model, part, f));
        r.expectedEach.push_back (each);
    }
    return r;
}
} // namespace

TEST (BandsTogether, AnyMixAtFoldZeroSoundsLikeTheCurve)
{
    // Seeded random scenes in parallel routing at 44.1 and 96 kHz, 30 Hz to 16 kHz: wherever the curve
    // is above -30 dB the scene is within 0.5 dB of it (1 dB for scenes whose bands reach +-18 dB or
    // hold a cut steeper than 48 dB/oct). Left out, and counted in the printout, are the frequencies
    // where an engine departs from the curve by itself: the scene's kernel bands are rendered together
    // and each smooth band on its own, and where one of those is more than 0.15 dB off its own curve
    // (a kernel too short for the detail of its bands in the low bass, a Flat Bell's or Ripple's fit)
    // the frequency is not counted. What is left is how the engines and bands compose.
    std::mt19937 random (20261213u);
    const auto freqs = logFrequencies (30.0, 16000.0, 120);
    double worstCurve = 0.0;
    std::string worstScene;
    for (double rate : { 44100.0, 96000.0 })
        for (int scene = 0; scene < 10; ++scene)
        {
            const bool loud = scene % 4 == 3;
            const auto bands = randomScene (random, loud);
            std::string description;
            bool steepCut = false;
            for (const auto& band : bands)
            {
                const auto& s = band.settings;
                const bool cut = s.shape == lowCut || s.shape == highCut;
                steepCut = steepCut || (cut && s.aux2 > 6.5f / 8.0f);
                description += juce::String::formatted ("[%d %.0f Hz %+.1f dB Q %.2f aux %.2f/%.2f %s] ", s.shape, s.freq,
                                                        s.gain, s.q, s.aux1, s.aux2, s.smoothFold ? "smooth" : "kernel")
                                   .toStdString();
            }
            SCOPED_TRACE (testing::Message() << rate << " Hz, scene " << scene << ": " << description);
            const auto r = renderScene (bands, rate, freqs);

            double curve = 0.0;
            int checked = 0, leftOut = 0;
            for (size_t i = 0; i < freqs.size(); ++i)
            {
                if (r.curve[i] <= -30.0)
                    continue;
                bool bandsOnTheirCurves = true;
                for (size_t p = 0; p < r.aloneDb.size(); ++p)
                    bandsOnTheirCurves = bandsOnTheirCurves && std::abs (r.aloneDb[p][i] - r.expectedEach[p][i]) <= 0.15;
                if (! bandsOnTheirCurves)
                {
                    ++leftOut;
                    continue;
                }
                ++checked;
                curve = std::max (curve, std::abs (r.mixDb[i] - r.expected[i]));
            }
            std::printf ("%.0f Hz scene %d (%zu bands): within %.3f dB of the curve over %d frequencies (%d left out)\n",
                         rate, scene, bands.size(), curve, checked, leftOut);
            EXPECT_LT (curve, loud || steepCut ? 1.0 : 0.5);
            EXPECT_GT (checked, 10);
            if (curve > worstCurve)
                worstScene = juce::String::formatted ("%.0f Hz scene %d: ", rate, scene).toStdString() + description;
            worstCurve = std::max (worstCurve, curve);
        }
    std::printf ("worst scene: %.3f dB from the curve, %s\n", worstCurve, worstScene.c_str());
}

TEST (BandsTogether, ALowCutCutsTheShelfBelowItInEveryEngineAndRouting)
{
    // A +6 dB Low Shelf at 100 Hz beside a 24 dB/oct Low Cut at 40 Hz: from 16 to 25 Hz the output is
    // at least as far down as the curve says, whichever engine holds the bands and however they are
    // routed. (Lower down, a kernel of 4096 taps at 48 kHz no longer resolves the slope.)
    for (bool serial : { false, true })
        for (bool smooth : { false, true })
        {
            SCOPED_TRACE (testing::Message() << (serial ? "serial" : "parallel") << ", " << (smooth ? "smooth" : "kernel"));
            EngineRig rig;
            rig.setBand (0, { lowCut, 40.0f, 0.0f, 0.707f, 0.0f, 1, smooth, 0.0f, 3.0f / 8.0f });
            rig.setBand (1, { lowShelf, 100.0f, 6.0f, 0.7f, 0.0f, 1, smooth });
            rig.setParam ("bandsSerial", serial ? 1.0f : 0.0f);
            rig.prepare();
            const auto h = rig.impulseResponse (65536, kSmallImpulse);

            const auto model = rig.modelBands (2);
            for (double f : { 16.0, 20.0, 25.0 })
            {
                const double curve = modelDb (model, f, false);
                ASSERT_LT (curve, -10.0) << f << " Hz";
                EXPECT_LT (magnitudeDbOf (h, f, 48000.0), curve + 1.0) << f << " Hz";
            }
            // And above the cut the shelf is heard as the curve draws it.
            EXPECT_NEAR (magnitudeDbOf (h, 70.0, 48000.0), modelDb (model, 70.0, false), 0.5);
        }
}

TEST (BandsTogether, AFoldedBandMovesItsRegionAndLeavesTheOtherBandsAsTheyAre)
{
    // A 0 dB bell at 2 kHz folded by +5 ms, between two smooth low bands and a kernel high shelf: the
    // 2 kHz region arrives 5 ms later (within 0.3 ms), and in the other bands' regions the magnitude is
    // the curve's. (The fold's own sub-bands reach a little beyond the bell, so the other bands sit a few
    // octaves away, where the folded band alone changes nothing.)
    EngineRig rig;
    rig.setBand (0, { lowShelf, 80.0f, 4.0f, 0.7f, 0.0f, 1, true });
    rig.setBand (1, { bell, 150.0f, -6.0f, 1.5f, 0.0f, 1, true });
    rig.setBand (2, { bell, 2000.0f, 0.0f, 2.0f, 5.0f, 1, true });
    rig.setBand (3, { highShelf, 12000.0f, 4.0f, 0.7f, 0.0f, 1, false });
    rig.prepare();
    const auto h = rig.impulseResponse (32768, kSmallImpulse);
    ASSERT_EQ (rig.processor.getLatencySamples(), 480);

    const double centre = groupDelayAt (h, 2000.0, 48000.0) / 48.0 - 10.0;
    EXPECT_NEAR (centre, 5.0, 0.3);

    const auto model = rig.modelBands (4);
    double worst = 0.0;
    for (double f : logFrequencies (30.0, 300.0, 24))
        worst = std::max (worst, std::abs (magnitudeDbOf (h, f, 48000.0) - modelDb (model, f, false)));
    for (double f : logFrequencies (12000.0, 16000.0, 8))
        worst = std::max (worst, std::abs (magnitudeDbOf (h, f, 48000.0) - modelDb (model, f, false)));
    std::printf ("centre delayed by %.3f ms; other bands' regions within %.3f dB of the curve\n", centre, worst);
    EXPECT_LT (worst, 0.5);
}

TEST (BandsTogether, ABandAfterAFoldedOneShapesItsMovedRegion)
{
    // A 0 dB bell at 1 kHz folded by +5 ms, then a +6 dB bell on the same frequency: the region arrives
    // 5 ms later with the second band's boost on it, as one piece, not as a comb of a moved copy and
    // an unmoved one. (The fold's own flanks are the fold's matter, measured where they leave off.)
    EngineRig rig;
    rig.setBand (0, { bell, 1000.0f, 0.0f, 1.0f, 5.0f, 1, true });
    rig.setBand (1, { bell, 1000.0f, 6.0f, 1.0f, 0.0f, 1, true });
    rig.prepare();
    const auto h = rig.impulseResponse (32768, kSmallImpulse);
    EXPECT_NEAR (groupDelayAt (h, 1000.0, 48000.0) / 48.0 - 10.0, 5.0, 0.3);
    const auto model = rig.modelBands (2);
    EXPECT_NEAR (magnitudeDbOf (h, 1000.0, 48000.0), modelDb (model, 1000.0, false), 0.5);
    for (double f : { 125.0, 8000.0 })
        EXPECT_NEAR (magnitudeDbOf (h, f, 48000.0), modelDb (model, f, false), 0.5) << f << " Hz";
}
