// libFuzzer target for setStateInformation: state blocks come from hosts and files nobody here
// controls. Each input is loaded twice, as a raw block and as the text of a well-formed block, into
// one processor that starts every round from the same saved state. After each load the state must
// hold only usable values, and a block that loads nothing must leave every value as it was.

#include "ProcessorChecks.h"
#include "PluginProcessor.h"
#include "state/PluginState.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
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

    void load (const void* data, size_t size)
    {
        restoreBaseline();
        const auto before = parameterValues();
        const auto rowsBefore = processor.getGrandAssigns().items();
        const bool parses = varneq::state::parseStateBlock (data, (int) size) != nullptr;

        processor.setStateInformation (data, (int) size);

        if (! parses)
        {
            varneq::fuzz::require (parameterValues() == before, "a block that loads nothing changed a parameter");
            varneq::fuzz::require (processor.getGrandAssigns().items() == rowsBefore, "a block that loads nothing changed the model");
        }
        varneq::fuzz::checkUsable (processor);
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
