// The built LV2 bundle in a host that is not JUCE: lilv, with the features LV2 hosts give and
// parameters set through patch:Set messages. The latency port must equal the delay of an impulse,
// and a few parameters must have their documented effect.

#include "Lv2Host.h"
#include "params/Parameters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <thread>

#ifndef VARNEQ_LV2_BUNDLE
 #error "VARNEQ_LV2_BUNDLE must name the built LV2 bundle"
#endif

using varneq::lv2host::Lv2Host;

namespace
{
constexpr const char* kUri = "https://brasksound.com/plugins/varneq";
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

using Signal = std::vector<std::vector<float>>;

Signal silence (size_t n) { return Signal (2, std::vector<float> (n, 0.0f)); }

Signal sine (size_t n, double hz = 1000.0, float amplitude = 0.25f)
{
    Signal s = silence (n);
    for (size_t i = 0; i < n; ++i)
        s[0][i] = s[1][i] = amplitude * (float) std::sin (2.0 * M_PI * hz * (double) i / kRate);
    return s;
}

size_t loudestAt (const std::vector<float>& x)
{
    size_t at = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if (std::abs (x[i]) > std::abs (x[at]))
            at = i;
    return at;
}

double rms (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (x.size() - from));
}

// A started host, rendering offline (the control clock then runs in audio time, so the plug-in
// settles the same way on every run), after a second of silence.
std::unique_ptr<Lv2Host> startedHost (bool offline = true)
{
    auto host = std::make_unique<Lv2Host> (VARNEQ_LV2_BUNDLE, kUri);
    EXPECT_TRUE (host->start (kRate, kBlock)) << host->error();
    host->setFreeWheeling (offline);
    return host;
}
} // namespace

TEST (Lv2Host, LatencyPortEqualsTheImpulseDelay)
{
    struct Case
    {
        const char* what;
        bool offline;
        std::vector<std::pair<const char*, float>> settings;
        int expectedLatency;
    } cases[] = {
        { "defaults, real time: 10 ms", false, {}, 480 },
        { "defaults, offline: 10 ms", true, {}, 480 },
        { "a band folding over +-100 ms: 100 ms", true, { { "b0_used", 1 }, { "b0_range", 3 } }, 4800 },
        { "zero latency", true, { { "zeroLat", 1 } }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto host = startedHost (c.offline);
        if (! host->error().empty())
            return;
        for (const auto& [id, value] : c.settings)
            host->setParameter (id, value);
        host->run (silence ((size_t) kRate), kBlock); // the band and the kernel settle

        auto impulse = silence (16384);
        impulse[0][100] = impulse[1][100] = 1.0f;
        const auto out = host->run (impulse, kBlock);
        EXPECT_EQ ((int) host->latency(), c.expectedLatency);
        EXPECT_EQ ((int) loudestAt (out[0]) - 100, (int) host->latency());
        EXPECT_NEAR (out[0][loudestAt (out[0])], 1.0f, 1e-4f);
    }
}

TEST (Lv2Host, ParametersSetWithPatchSetHaveTheirDocumentedEffect)
{
    const size_t n = 48000;
    const auto input = sine (n);

    auto reference = startedHost();
    if (! reference->error().empty())
        return;
    const auto plain = reference->run (input, kBlock);
    const auto latency = (size_t) reference->latency();
    ASSERT_EQ (latency, 480u);

    // The output with no band is the input delayed by the latency.
    for (size_t i = latency; i < n; i += 97)
        ASSERT_NEAR (plain[0][i], input[0][i - latency], 1e-5f) << "sample " << i;

    {
        SCOPED_TRACE ("outGain -6 dB halves the level");
        auto host = startedHost();
        host->setParameter ("outGain", -6.0f);
        const auto out = host->run (input, kBlock);
        EXPECT_NEAR (rms (out[0], 8000) / rms (plain[0], 8000), std::pow (10.0, -6.0 / 20.0), 1e-3);
    }
    {
        SCOPED_TRACE ("polarity flips the output");
        auto host = startedHost();
        host->setParameter ("polarity", 1.0f);
        const auto out = host->run (input, kBlock);
        for (size_t i = 8000; i < n; i += 89)
            ASSERT_NEAR (out[1][i], -plain[1][i], 1e-5f) << "sample " << i;
    }
    {
        SCOPED_TRACE ("bypassAll gives the input delayed by the latency, even with a band boosting");
        auto host = startedHost();
        host->setParameter ("b0_used", 1.0f);
        host->setParameter ("b0_range", 0.0f); // folds of +-5 ms keep the latency at 10 ms
        host->setParameter ("b0_gain", 12.0f);
        host->setParameter ("outGain", 6.0f);
        host->setParameter ("bypassAll", 1.0f);
        const auto out = host->run (input, kBlock);
        EXPECT_EQ ((size_t) host->latency(), latency);
        for (size_t i = latency; i < n; i += 61)
            ASSERT_NEAR (out[0][i], input[0][i - latency], 1e-6f) << "sample " << i;
    }
    {
        SCOPED_TRACE ("a Bell band at +12 dB raises the 1 kHz sine fourfold");
        auto host = startedHost();
        host->setParameter ("b0_used", 1.0f);
        host->setParameter ("b0_gain", 12.0f);
        host->setParameter ("b0_freq", 1000.0f);
        const auto out = host->run (input, kBlock);
        EXPECT_NEAR (rms (out[0], 24000) / rms (plain[0], 24000), std::pow (10.0, 12.0 / 20.0), 0.05);
    }
}

TEST (Lv2Host, AutomatedBandMovesToTheSmoothEngineAndTellsTheHost)
{
    // Four or more host changes of a band's frequency, each within 200 ms of the last, switch the
    // band's smooth fold on; the plug-in makes that change itself and reports it with patch:Set on
    // its control output. Offline, so the changes are 50 ms apart in the plug-in's clock.
    auto host = startedHost();
    if (! host->error().empty())
        return;
    host->setParameter ("b0_used", 1.0f);
    host->setParameter ("b0_smoothFold", 0.0f);
    host->run (silence (24000), kBlock);
    EXPECT_EQ (host->reportedValues.count ("b0_smoothFold"), 0u);

    for (int change = 0; change < 8; ++change)
    {
        host->setParameter ("b0_freq", 500.0f + 50.0f * (float) change);
        host->run (silence (2400), 240);
    }
    host->run (silence (4800), kBlock);
    ASSERT_EQ (host->reportedValues.count ("b0_smoothFold"), 1u);
    EXPECT_EQ (host->reportedValues["b0_smoothFold"], 1.0f);
}

TEST (Lv2Host, PatchGetIsAnsweredWithEveryValueAfterEditsAndStateLoads)
{
    // A host's patch:Get is answered with every parameter's value as the plug-in plays it (the
    // defaults included): after the host has set some, and in another instance after the first one's
    // state was restored into it.
    using namespace varneq::params;
    const std::map<std::string, float> set = {
        { "b0_used", 1.0f }, { "b0_freq", 2500.0f }, { "b0_gain", 12.0f }, { "b0_shape", 4.0f }, { "outGain", -3.0f },
    };
    std::map<std::string, float> expected;
    for (int band = 0; band < kNumBands; ++band)
        for (const auto& spec : bandParams)
            expected["b" + std::to_string (band) + "_" + spec.id] = spec.defaultValue;
    for (const auto& spec : globalParams)
        expected[spec.id] = spec.defaultValue;
    for (const auto& [id, value] : set)
        expected[id] = value;
    ASSERT_EQ (expected.size(), (size_t) kNumParams);

    // The answer comes from the plug-in's message thread within a tick or two.
    const auto answered = [] (Lv2Host& host) {
        host.reportedValues.clear();
        host.requestValues();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (host.reportedValues.size() < (size_t) kNumParams && std::chrono::steady_clock::now() < deadline)
        {
            host.run (silence (kBlock), kBlock);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return host.reportedValues;
    };
    const auto check = [&] (const std::map<std::string, float>& values) {
        EXPECT_EQ (values.size(), (size_t) kNumParams);
        for (const auto& [id, value] : expected)
        {
            const auto it = values.find (id);
            if (it == values.end())
                ADD_FAILURE() << id << " not answered";
            else
                EXPECT_NEAR (it->second, value, 1.0e-3f * std::max (1.0f, std::abs (value))) << id;
        }
    };

    auto edited = startedHost (false);
    for (const auto& [id, value] : set)
        edited->setParameter (id, value);
    edited->run (silence (kBlock * 4), kBlock);
    {
        SCOPED_TRACE ("after the host's edits");
        check (answered (*edited));
    }

    const auto state = edited->saveState();
    ASSERT_FALSE (state.empty());
    auto restored = startedHost (false);
    ASSERT_TRUE (restored->restoreState (state));
    {
        SCOPED_TRACE ("after a state load");
        check (answered (*restored));
    }
}
