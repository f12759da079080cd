// The editor's modulation upkeep: one 33 ms content tick with 100 assignments spread over the
// visible targets (rings, "modNorm" sums, layout signature), and the matrix rebuilding 200 rows.
#include "PluginEditor.h"

#include <benchmark/benchmark.h>

namespace
{
struct ModulatedSession
{
    // Built first and outlives the editor that refers to it.
    VarnEQProcessor processor;
    std::unique_ptr<VarnEQEditor> editor;
    VarnEQContent* content = nullptr;

    explicit ModulatedSession (int assignments)
    {
        processor.prepareToPlay (48000.0, 512);
        // Bands 2 and 7 are switched on with shape 7 and foldMode 0.
        for (int b : { 2, 7 })
            for (auto [name, value] : { std::pair { "used", 1.0f }, { "shape", 7.0f }, { "foldMode", 0.0f } })
            {
                auto* p = processor.getParameterState().getParameter (VarnEQProcessor::bandParamID (b, name));
                p->setValueNotifyingHost (p->convertTo0to1 (value));
            }
        editor = std::make_unique<VarnEQEditor> (processor);
        editor->setSize (1080, 705);
        content = editor->getContent();
        // Band 7 is selected as the anchor so that its controls become visible targets.
        Selection s;
        s.selected[7] = true;
        s.anchor = 7;
        content->getDisplay().setSelection (s);
        // Rebuilt after the selection so that the target list reflects the controls now shown.
        content->rebuildModTargets();

        juce::StringArray targets;
        // Keeps each parameter once, and only if both its control and that control's parent are
        // visible.
        for (const auto& t : content->getModTargets())
            if (t.component->isVisible() && t.component->getParentComponent()->isVisible())
                targets.addIfNotAlreadyThere (t.param);
        std::vector<varneq::GrandAssign> rows;
        for (int i = 0; i < assignments; ++i)
        {
            varneq::GrandAssign a;
            a.source = i % 5; // LFOs may take every target
            // jmax (1, ...) keeps the modulo defined when no target is visible.
            a.param = targets[i % juce::jmax (1, targets.size())];
            // Depths rise from 0.1 by 0.001 per row: 0.199 at row 99 and 0.299 at row 199.
            a.depth = 0.1f + 0.001f * (float) i;
            a.target = varneq::ModTarget::resolve (a.param);
            rows.push_back (a);
        }
        // The rows are written into the state with no undo manager, then the rings are refreshed
        // so they show the new assignments.
        processor.editGrandAssigns().replaceAll (std::move (rows));
        processor.writeGrandToState (nullptr);
        content->refreshModRings();
        visibleTargets = targets.size();
    }
    int visibleTargets = 0;
};

void contentTickWith100Assignments (benchmark::State& state)
{
    ModulatedSession session (100);
    int lfoStep = 0;
    for (auto _ : state)
    {
        // The LFOs move between ticks, so the sums and the ring fingerprints change every time.
        session.processor.getGrandLfo (lfoStep % 5).value.store ((float) (lfoStep % 7) / 7.0f);
        ++lfoStep;
        session.content->runFrame();
        // Each ring is ticked after the content's frame, which is the order the measured tick
        // follows.
        for (auto* ring : session.content->getRingOverlays())
            ring->tick();
    }
    state.counters["targets"] = session.visibleTargets;
    state.counters["rings"] = session.content->getRingOverlays().size();
}

void matrixRebuildWith200Rows (benchmark::State& state)
{
    ModulatedSession session (200);
    auto& matrix = session.content->getMatrix();
    // Fixed bounds, so resized lays out the rows at the same size every iteration.
    matrix.setBounds (0, 0, 640, 420);
    for (auto _ : state)
    {
        matrix.rebuildRows();
        matrix.resized();
    }
    // The row count after the last rebuild, shown beside the timing.
    state.counters["rows"] = matrix.getNumRows();
}
} // namespace

BENCHMARK (contentTickWith100Assignments)->Unit (benchmark::kMicrosecond);
BENCHMARK (matrixRebuildWith200Rows)->Unit (benchmark::kMillisecond);
