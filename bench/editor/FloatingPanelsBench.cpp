// The cost of one 33 ms tick while a band is being edited: the content's tick (panel placement, the
// bottom bar's layout, the readout cells) and the band panel's and bottom bar's own syncs, with all
// 20 bands selected.
#include "PluginEditor.h"

#include <benchmark/benchmark.h>

namespace
{
struct EditingSession
{
    VarnEQProcessor processor;
    std::unique_ptr<VarnEQEditor> editor;
    VarnEQContent* content = nullptr;

    EditingSession()
    {
        processor.prepareToPlay (48000.0, 512);
        Selection s;
        for (int b = 0; b < 20; ++b)
        {
            for (auto [name, value] : { std::pair { "used", 1.0f }, { "freq", 30.0f * std::pow (600.0f, (float) b / 19.0f) },
                                        { "gain", (float) ((b % 7) - 3) * 2.0f }, { "shape", (float) (b % 11) } })
            {
                auto* p = processor.getParameterState().getParameter (VarnEQProcessor::bandParamID (b, name));
                p->setValueNotifyingHost (p->convertTo0to1 (value));
            }
            s.selected[(size_t) b] = true;
        }
        s.anchor = 7; // Runaway Res: both shape rows and both bar knobs
        editor = std::make_unique<VarnEQEditor> (processor);
        editor->setSize (1080, 705);
        content = editor->getContent();
        content->getDisplay().setSelection (s);
    }
};

void contentTickWhileEditing (benchmark::State& state)
{
    EditingSession session;
    if (! session.content->getBandPanel().isVisible() || ! session.content->getBottomBar().isVisible()
        || ! session.content->getReadoutCell (0).isVisible())
        state.SkipWithError ("the panels did not open");
    for (auto _ : state)
        session.content->runFrame();
}

void panelAndBarSyncWhileEditing (benchmark::State& state)
{
    EditingSession session;
    for (auto _ : state)
    {
        session.content->getBandPanel().syncFromAnchor();
        session.content->getBottomBar().syncFromAnchor();
    }
}
} // namespace

BENCHMARK (contentTickWhileEditing)->Unit (benchmark::kMicrosecond);
BENCHMARK (panelAndBarSyncWhileEditing)->Unit (benchmark::kMicrosecond);
