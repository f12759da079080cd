// What the plug-in rings after its input stops: the tail it reports to the host covers it, at any
// rate, for the settings that ring longest.
#include "support/EngineRender.h"

#include <gtest/gtest.h>

#include <functional>

using namespace varneq::test;
using namespace varneq::params;

// Each case sets up one band, and sometimes global switches. At each of three rates the rig plays
// half a second of noise, reads the tail the processor reports, then plays silence and requires
// the output to be below 1e-6 once the latency plus that tail has passed.
TEST (EngineTail, TheReportedTailCoversWhatTheBandsRing)
{
    const struct
    {
        const char* what;
        std::function<void (EngineRig&)> set;
        // Upper bound on the reported tail for a case. Two cases override it: the High Cut case
        // tightens it to 1 s and the Ripple case raises it to 61 s.
        double longestTail = 30.0; // seconds: a tail longer than this would be a ring nobody asked for
    } cases[] = {
        { "a fold of 900 ms",
          [] (EngineRig& rig)
          {
              rig.setBand (0, { bell, 1000.0f, 6.0f, 1.0f, 0.0f, 4, true });
              rig.setBandParam (0, "rangeMs", 1000.0f);
              rig.setBandParam (0, "time", 900.0f);
          } },
        { "feedback 0.9",
          [] (EngineRig& rig)
          {
              rig.setBand (0, { bell, 1000.0f, 6.0f, 1.0f, 50.0f, 3, true });
              rig.setBandParam (0, "fb", 0.9f);
          } },
        { "a Q 6 bell at 20 Hz, +24 dB", [] (EngineRig& rig) { rig.setBand (0, { bell, 20.0f, 24.0f, 6.0f, 0.0f, 1, true }); } },
        { "serial, +27 dB at 20 Hz",
          [] (EngineRig& rig)
          {
              rig.setParam ("bandsSerial", 1.0f);
              rig.setBand (0, { bell, 20.0f, 27.0f, 1.7f, 5.0f, 1, true });
          } },
        { "serial, zero latency, clipper, a resonant High Cut at 12 kHz (above Nyquist at 22.05 kHz)",
          [] (EngineRig& rig)
          {
              rig.setParam ("bandsSerial", 1.0f);
              rig.setParam ("zeroLat", 1.0f);
              rig.setParam ("clipOn", 1.0f);
              rig.setBand (0, { highCut, 12000.0f, 0.0f, 6.0f, 0.0f, 1, true });
          },
          1.0 },
        { "a Ripple at 21.6 Hz, -26 dB",
          [] (EngineRig& rig)
          {
              BandSettings b { ripple, 21.6f, -26.0f, 2.28f, 0.0f, 1, true };
              b.aux1 = 1.0f; // six ripples, the lowest lobes a few hertz wide and a few hertz high
              rig.setBand (0, b);
          },
          61.0 },
        { "a Shep fold",
          [] (EngineRig& rig)
          {
              BandSettings b { bell, 2000.0f, 6.0f, 1.5f, 0.5f };
              b.foldMode = foldShep;
              rig.setBand (0, b);
          } },
        { "a Transient fold",
          [] (EngineRig& rig)
          {
              BandSettings b { bell, 3000.0f, 6.0f, 1.0f, 0.5f };
              b.foldMode = foldTransient;
              rig.setBand (0, b);
          } },
    };
    for (const double rate : { 22050.0, 48000.0, 192000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.what << " at " << rate << " Hz");
            // A fresh rig for every rate and case, stereo with 512-sample blocks, so no ring
            // carries over from an earlier case.
            EngineRig rig (true, 2, rate, 512);
            c.set (rig);
            rig.prepare();
            // Half a second of samples at this rate, e.g. 24000 at 48 kHz.
            const int loud = (int) (0.5 * rate);
            rig.run (ProcessorHarness::noise (2, loud, 0.5f, 3));

            const double tailSeconds = rig.processor.getTailLengthSeconds();
            ASSERT_TRUE (std::isfinite (tailSeconds));
            EXPECT_LT (tailSeconds, c.longestTail);
            // The silent run starts right after the noise, so its indices count from when the
            // input stopped. For example, latency 480 and a 1.5 s tail at 48 kHz give 480 + 72000
            // = 72480.
            const int quietFrom = rig.processor.getLatencySamples() + (int) std::ceil (tailSeconds * rate);
            // The silence lasts a quarter second past quietFrom, so there is a window in which to
            // check the residue.
            const auto out = rig.run (Signal (2, std::vector<float> ((size_t) (quietFrom + 0.25 * rate))));
            float after = 0.0f;
            for (const auto& channel : out)
                for (size_t i = (size_t) quietFrom; i < channel.size(); ++i)
                    after = std::max (after, std::abs (channel[i]));
            // The peak over both channels after quietFrom must be below this absolute threshold.
            EXPECT_LT (after, 1.0e-6f) << "tail " << tailSeconds << " s";
        }
}
