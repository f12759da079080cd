// libFuzzer target for setStateInformation: state blocks come from hosts and files nobody here
// controls. Each input is loaded twice, as a raw block and as the text of a well-formed block, into
// one processor that starts every round from the same saved state. After each load the state must
// hold only usable values, and a block that loads nothing must leave every value as it was.

#include "PluginProcessor.h"
#include "state/PluginState.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
[[noreturn]] void fail (const char* what, const juce::String& detail = {})
{
    std::fprintf (stderr, "state fuzzer: %s %s\n", what, detail.toRawUTF8());
    std::abort();
}

void require (bool condition, const char* what, const juce::String& detail = {})
{
    if (! condition)
        fail (what, detail);
}

struct Harness
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    VarnEQProcessor processor;
    juce::ValueTree baseline;

    Harness()
    {
        // A starting state with modulation, so that loads have something to keep or replace.
        auto& params = processor.getParameterState();
        params.getParameter ("b0_gain")->setValueNotifyingHost (0.8f);
        params.getParameter ("mix")->setValueNotifyingHost (0.4f);
        params.getParameter ("macro1")->setValueNotifyingHost (1.0f);
        params.state.setProperty ("serialOrder", "4,2", nullptr);
        processor.addGrandAssign (5, "outGain", 0.0f);
        processor.addGrandAssign (0, "b0_gain", 0.0f);
        processor.getGrandLfo (0).value.store (0.5f);
        baseline = params.copyState();
    }

    void restoreBaseline()
    {
        processor.getParameterState().replaceState (baseline.createCopy());
        processor.readGrandFromState();
    }

    std::vector<float> parameterValues()
    {
        std::vector<float> values;
        for (auto* p : processor.getParameters())
            values.push_back (p->getValue());
        return values;
    }

    void checkUsable()
    {
        for (auto* p : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            const float plain = processor.getParameterState().getRawParameterValue (ranged->paramID)->load();
            const auto& range = ranged->getNormalisableRange();
            require (std::isfinite (plain) && plain >= range.start && plain <= range.end, "parameter out of range",
                     ranged->paramID + "=" + juce::String (plain));
        }

        for (const auto& a : processor.getGrandAssigns())
        {
            require (std::isfinite (a.depth) && std::isfinite (a.auxAmt), "assignment not finite", a.param);
            require (std::isfinite (processor.effDepth (a)), "effective depth not finite", a.param);
        }
        for (int s = -2; s < 14; ++s)
            require (std::isfinite (processor.grandValue (s)), "source value not finite");
        for (int k = 0; k < 5; ++k)
        {
            const auto& l = processor.getGrandLfo (k);
            require (l.rate.load() >= 0.02f && l.rate.load() <= 20.0f, "LFO rate");
            require (l.sync.load() >= 0 && l.sync.load() <= 11, "LFO sync");
            for (const auto& v : l.table)
                require (v.load() >= 0.0f && v.load() <= 1.0f, "LFO table");
        }
        for (int k = 0; k < 3; ++k)
        {
            const auto& f = processor.getEnvFollower (k);
            require (f.attack.load() >= 0.001f && f.attack.load() <= 1.0f, "follower attack");
            require (f.release.load() >= 0.05f && f.release.load() <= 5.0f, "follower release");
        }
        require (std::isfinite (processor.modulatedBandValue (0, "gain", 0.0f)), "modulated band value");

        // The message-thread tick reads the serial order and the global modulation from the new state.
        processor.runTimerTick (juce::Time::getMillisecondCounter());
        std::array<bool, 20> seen {};
        for (int i = 0; i < 20; ++i)
        {
            const int slot = processor.getSerialOrder (i);
            require (slot >= 0 && slot < 20 && ! seen[(size_t) slot], "serial order is no permutation");
            seen[(size_t) slot] = true;
        }
        require (std::abs (processor.getOutGainModDb()) <= 18.0f, "output gain offset");
        require (std::isfinite (processor.getMixModSum()), "mix offset");
    }

    void load (const void* data, size_t size)
    {
        restoreBaseline();
        const auto before = parameterValues();
        const auto rowsBefore = processor.getGrandAssigns().items();
        const bool parses = varneq::state::parseStateBlock (data, (int) size) != nullptr;

        processor.setStateInformation (data, (int) size);

        if (! parses)
        {
            require (parameterValues() == before, "a block that loads nothing changed a parameter");
            require (processor.getGrandAssigns().items() == rowsBefore, "a block that loads nothing changed the model");
        }
        checkUsable();
    }
};

Harness* harness = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness = new Harness(); // lives for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    harness->load (data, size);

    // The same bytes as the text of a block with a correct header, so that mutations reach the XML
    // and the state tree without having to keep magic and length intact.
    juce::MemoryOutputStream block;
    block.writeInt ((int) varneq::state::kBlockMagic);
    block.writeInt ((int) size);
    block.write (data, size);
    block.writeByte (0);
    harness->load (block.getData(), block.getDataSize());
    return 0;
}
