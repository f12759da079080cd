// Listening to one band, heard through the processor offline: a band's solo plays the part of the
// signal the band selects, at its fold time and at the input's level; its delta plays the output
// with the band minus the output without it. Measured on spectra of noise, on impulse responses and
// against renders with the band switched off.
#include "support/EngineRender.h"

#include "dsp/Fft.h"

#include <gtest/gtest.h>

using namespace varneq::test;
using namespace varneq::params;
using varneq::ListenMode;

namespace
{
constexpr double kRate = 48000.0;

// Mean power spectrum of x[from, to) (Hann-windowed segments of 8192, half overlapping), per bin.
std::vector<double> powerSpectrum (const std::vector<float>& x, size_t from, size_t to)
{
    constexpr size_t n = 8192;
    std::vector<double> power (n / 2 + 1, 0.0);
    std::vector<std::complex<double>> frame (n);
    int frames = 0;
    for (size_t start = from; start + n <= to; start += n / 2, ++frames)
    {
        for (size_t i = 0; i < n; ++i)
            frame[i] = (double) x[start + i] * (0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) n));
        varneq::fft (frame, false);
        for (size_t b = 0; b < power.size(); ++b)
            power[b] += std::norm (frame[b]);
    }
    for (auto& p : power)
        p /= std::max (frames, 1);
    return power;
}

// Level in dB of the sixth of an octave around `hz` in a spectrum from powerSpectrum.
double bandLevelDb (const std::vector<double>& power, double hz)
{
    const double binHz = kRate / 8192.0;
    const auto lo = (size_t) std::ceil (hz * std::pow (2.0, -1.0 / 12.0) / binHz);
    const auto hi = (size_t) std::floor (hz * std::pow (2.0, 1.0 / 12.0) / binHz);
    double sum = 0.0;
    for (size_t b = lo; b <= hi; ++b)
        sum += power[b];
    return 10.0 * std::log10 (sum / (double) (hi - lo + 1) + 1e-300);
}

struct Heard
{
    std::vector<double> input, output;
    double relativeDb (double hz) const { return bandLevelDb (output, hz) - bandLevelDb (input, hz); }
};

// Four seconds of noise through the rig once its kernel has settled; the spectra of the last three.
Heard listenToNoise (EngineRig& rig)
{
    rig.settle();
    const auto noise = ProcessorHarness::noise (2, (int) (4 * kRate), 0.25f, 7);
    const auto out = rig.run (noise);
    const auto from = (size_t) kRate, to = noise[0].size();
    return { powerSpectrum (noise[0], from, to), powerSpectrum (out[0], from, to) };
}

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) std::max<size_t> (to - from, 1));
}
} // namespace

TEST (Listen, ABellsSoloPlaysItsRegionAtTheInputsLevel)
{
    // A +6 dB bell at 1 kHz, in the kernel and in the smooth engine: the solo is the region the bell
    // selects as the input has it, not the boost; far below and above, it is at least 25 dB down.
    for (const bool smooth : { false, true })
    {
        SCOPED_TRACE (smooth ? "smooth engine" : "kernel");
        EngineRig rig;
        rig.setBand (0, { bell, 1000.0f, 6.0f, 1.0f, 0.0f, 1, smooth });
        rig.processor.setBandListen (0, ListenMode::solo);
        rig.prepare();
        const auto heard = listenToNoise (rig);

        EXPECT_NEAR (heard.relativeDb (1000.0), 0.0, 1.0);
        EXPECT_LT (heard.relativeDb (100.0), -25.0);
        EXPECT_LT (heard.relativeDb (10000.0), -25.0);
        EXPECT_EQ (rig.processor.getPlayingListen(), varneq::ListenTarget::of (ListenMode::solo, 0));
    }
}

TEST (Listen, ABellsDeltaIsWhatItAdds)
{
    // The same bell's delta: at its centre the boost minus the signal, 10^(6/20) - 1 of the input;
    // far away next to nothing. In the kernel the bell is linear-phase, so far away its delta is what
    // is left of its magnitude: at least 30 dB down. In the smooth engine it is minimum-phase: far from
    // its centre it still turns the phase a little (about 2.5 degrees at 100 Hz), and the delta, the
    // output with the band minus the output without it, is that turn: about 27 dB down.
    const double expected = 20.0 * std::log10 (std::pow (10.0, 6.0 / 20.0) - 1.0);
    struct Case
    {
        const char* name;
        bool smooth, serial;
        double farDb; // the most the delta may reach at 100 Hz and 10 kHz, re the input
    };
    for (const Case c : { Case { "kernel band", false, false, -30.0 }, Case { "smooth band", true, false, -25.0 },
                          Case { "serial routing", false, true, -25.0 } })
    {
        SCOPED_TRACE (c.name);
        EngineRig rig;
        rig.setBand (0, { bell, 1000.0f, 6.0f, 1.0f, 0.0f, 1, c.smooth });
        rig.setParam ("bandsSerial", c.serial ? 1.0f : 0.0f);
        rig.processor.setBandListen (0, ListenMode::delta);
        rig.prepare();
        const auto heard = listenToNoise (rig);

        EXPECT_NEAR (heard.relativeDb (1000.0), expected, 1.0);
        EXPECT_LT (heard.relativeDb (100.0), c.farDb);
        EXPECT_LT (heard.relativeDb (10000.0), c.farDb);
        // A kernel band stays in the kernel: the kernel's part of the delta is convolved apart.
        EXPECT_EQ (rig.processor.getSlot (0).getKind(), c.smooth || c.serial ? 7 : 0);
    }
}

TEST (Listen, TheDeltaIsTheOutputWithTheBandMinusTheOutputWithoutIt)
{
    // Three bands that overlap, the listened one first (so a slot band really is moved to the end of
    // the chain): its delta equals, sample for sample, the difference of two renders of the same
    // noise, one with the band and one with it switched off. In the kernel, in the smooth engine (in
    // both routings, and with a fold), and for a notch, whose magnitude the kernel carries while its
    // slot moves what it takes out.
    struct Case
    {
        const char* name;
        int shape;
        bool smooth, serial;
        float fold; // ms, the listened band's fold
    };
    const Case cases[] = {
        { "kernel bands", bell, false, false, 0.0f },
        { "kernel bands, folded", bell, false, false, -4.0f },
        { "smooth bands", bell, true, false, 0.0f },
        { "smooth bands, serial routing", bell, true, true, 0.0f },
        { "smooth bands, folded", bell, true, false, 4.0f },
        { "a notch among kernel bands", notch, false, false, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto noise = ProcessorHarness::noise (2, (int) (1.5 * kRate), 0.25f, 3);
        const auto render = [&] (bool bandOn, bool delta)
        {
            EngineRig rig;
            rig.setBand (0, { c.shape, 1000.0f, 6.0f, 1.0f, c.fold, 1, c.smooth });
            rig.setBand (1, { bell, 1400.0f, -5.0f, 2.0f, 0.0f, 1, c.smooth });
            rig.setBand (2, { highShelf, 3000.0f, 4.0f, 0.7f, 0.0f, 1, c.smooth });
            rig.setBandParam (0, "on", bandOn ? 1.0f : 0.0f);
            rig.setParam ("bandsSerial", c.serial ? 1.0f : 0.0f);
            if (delta)
                rig.processor.setBandListen (0, ListenMode::delta);
            rig.prepare();
            return rig.run (noise);
        };
        const auto with = render (true, false), without = render (false, false), delta = render (true, true);

        std::vector<float> difference (noise[0].size()), residual (noise[0].size());
        for (size_t i = 0; i < difference.size(); ++i)
        {
            difference[i] = with[0][i] - without[0][i];
            residual[i] = delta[0][i] - difference[i];
        }
        const size_t from = (size_t) (0.25 * kRate), to = difference.size();
        ASSERT_GT (rms (difference, from, to), 0.01);
        EXPECT_LT (toDb (rms (residual, from, to) / rms (difference, from, to)), -60.0);
    }
}

TEST (Listen, ACutsSoloPlaysItsStopBand)
{
    // What a Low Cut takes away is below its corner, what a High Cut takes away above it.
    struct Case
    {
        const char* name;
        int shape;
        float freq;
        double kept, removed; // Hz: in the solo, out of it
    };
    for (const Case c : { Case { "Low Cut", lowCut, 400.0f, 100.0, 4000.0 }, Case { "High Cut", highCut, 2000.0f, 8000.0, 500.0 } })
    {
        SCOPED_TRACE (c.name);
        EngineRig rig;
        rig.setBand (0, { c.shape, c.freq, 0.0f, 0.707f });
        rig.processor.setBandListen (0, ListenMode::solo);
        rig.prepare();
        const auto heard = listenToNoise (rig);
        EXPECT_NEAR (heard.relativeDb (c.kept), 0.0, 1.0);
        EXPECT_LT (heard.relativeDb (c.removed), -25.0);
    }
}

TEST (Listen, AFoldedBandsSoloArrivesAtItsFoldTime)
{
    // The solo's group delay at the band's centre is the latency plus the band's fold time, in the
    // kernel and in the smooth engine, late and early.
    struct Case
    {
        const char* name;
        float fold; // ms
        bool smooth;
        float freq, q;
    };
    const Case cases[] = {
        { "kernel, 8 ms late", 8.0f, false, 1000.0f, 1.0f },
        { "kernel, 6 ms early", -6.0f, false, 1000.0f, 1.0f },
        { "smooth, 5 ms late", 5.0f, true, 2500.0f, 2.0f },
        { "smooth, 9 ms early", -9.0f, true, 400.0f, 0.7f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineRig rig;
        rig.setBand (0, { bell, c.freq, 6.0f, c.q, c.fold, 1, c.smooth });
        rig.processor.setBandListen (0, ListenMode::solo);
        rig.prepare();
        const auto h = rig.impulseResponse (16384);
        const double latencyMs = rig.processor.getLatencySamples() * 1000.0 / kRate;
        ASSERT_NEAR (latencyMs, 10.0, 0.01);
        EXPECT_NEAR (groupDelayAt (h, c.freq, kRate) * 1000.0 / kRate, latencyMs + c.fold, 0.3);
        EXPECT_NEAR (magnitudeDbOf (h, c.freq, kRate), 0.0, 0.5);
    }
}

TEST (Listen, ListeningChangesNoLatencyAndNothingWhenOff)
{
    // The reported latency is the same whatever is listened to, and asking for nothing (or for a band
    // that is then let go) renders exactly the mix.
    const auto noise = ProcessorHarness::noise (2, (int) kRate, 0.25f, 11);
    const auto render = [&] (auto&& setUp)
    {
        EngineRig rig;
        rig.setBand (0, { bell, 1000.0f, 6.0f, 1.0f, 3.0f });
        rig.setBand (1, { lowShelf, 200.0f, -4.0f, 0.7f, 0.0f, 1, true });
        setUp (rig.processor);
        rig.prepare();
        auto out = rig.run (noise);
        return std::make_pair (rig.processor.getLatencySamples(), out);
    };
    const auto mix = render ([] (VarnEQProcessor&) {});
    const auto letGo = render ([] (VarnEQProcessor& p)
    {
        p.setBandListen (1, ListenMode::delta);
        p.setBandListen (1, ListenMode::off);
        p.setBandListen (0, ListenMode::off); // another band's "off" leaves nothing behind either
    });
    EXPECT_TRUE (letGo.second == mix.second);

    for (const auto mode : { ListenMode::solo, ListenMode::delta })
        for (const int band : { 0, 1 })
        {
            const auto listened = render ([&] (VarnEQProcessor& p) { p.setBandListen (band, mode); });
            EXPECT_EQ (listened.first, mix.first) << "band " << band;
            EXPECT_FALSE (listened.second == mix.second) << "band " << band;
        }
}

TEST (Listen, ListeningToBandsAtTheirExtremesStaysFiniteAndBounded)
{
    // Loud noise through bands at the ends of their ranges, in every engine: the solo and the delta
    // of each stay finite and within the level the mix itself may reach (+36 dBFS).
    struct Band
    {
        int shape;
        float gain, q, time;
        int foldMode;
        bool smooth;
        float fb;
    };
    const Band bands[] = {
        { bell, 30.0f, 6.0f, 10.0f, 0, false, 0.0f },        { lowShelf, -30.0f, 0.3f, -10.0f, 0, true, 0.98f },
        { notch, 0.0f, 6.0f, 10.0f, 0, false, 0.0f },        { runawayRes, 30.0f, 6.0f, 0.0f, 0, false, 0.0f },
        { highCut, 0.0f, 6.0f, 10.0f, 0, true, 0.0f },       { bell, 30.0f, 0.3f, 10.0f, 1, false, 0.0f },
        { tilt, 30.0f, 0.3f, -10.0f, 0, true, 0.0f },        { bell, 30.0f, 6.0f, 1.0f, 3, false, 0.0f },
    };
    const auto noise = ProcessorHarness::noise (2, (int) (0.4 * kRate), 1.0f, 5);
    for (const auto mode : { ListenMode::solo, ListenMode::delta })
        for (int listened = 0; listened < 8; ++listened)
        {
            SCOPED_TRACE (testing::Message() << (mode == ListenMode::solo ? "solo" : "delta") << " of band " << listened);
            EngineRig rig;
            for (int b = 0; b < 8; ++b)
            {
                const auto& band = bands[b];
                rig.setBand (b, { band.shape, 150.0f * (float) (b + 1), band.gain, band.q, band.time, 1, band.smooth,
                                  0.0f, 1.0f, band.foldMode });
                rig.setBandParam (b, "fb", band.fb);
            }
            rig.processor.setBandListen (listened, mode);
            rig.prepare();
            const auto out = rig.run (noise);
            double peak = 0.0;
            for (const auto& channel : out)
                for (const float y : channel)
                {
                    ASSERT_TRUE (std::isfinite (y));
                    peak = std::max (peak, (double) std::abs (y));
                }
            EXPECT_LT (peak, 64.0);
        }
}
