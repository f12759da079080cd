// While the host renders offline, the control tick runs on the audio thread and reads the assignment
// list; the editor may still change that list on the message thread. This test does both at once,
// through every path that changes the list, and is meant to run under ThreadSanitizer
// (scripts/test-tsan.sh), where any data race fails it.

#include "PluginProcessor.h"
#include "support/BackgroundAudio.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 2048; // above the tick interval of 1600 samples: one tick per block

void setPlain (VarnEQProcessor& p, const juce::String& id, float plain)
{
    auto* parameter = p.getParameterState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// An offline render: blocks back to back on its own thread.
struct OfflineRender : varneq::test::BackgroundAudio
{
    explicit OfflineRender (VarnEQProcessor& p) : BackgroundAudio (p, kBlock, std::chrono::microseconds (0), 7) {}
};
} // namespace

TEST (OfflineAssignmentRace, EditorEditsWhileTheAudioThreadTicks)
{
    VarnEQProcessor p;
    p.prepareToPlay (kRate, kBlock);
    p.setNonRealtime (true);
    setPlain (p, "macro1", 1.0f);
    setPlain (p, "macro2", 0.5f);
    p.getGrandLfo (0).value.store (1.0f);

    juce::MemoryBlock savedState;
    {
        p.addGrandAssign (5, "outGain", 0.0f);
        p.getStateInformation (savedState);
        p.resetGrandLfos();
    }

    const char* targets[] = { "outGain", "mix", "b3_gain", "macro2", "grate1", "envatk0", "b5_time" };
    const auto ticksBefore = p.getOfflineTickCount();
    {
        OfflineRender render (p);
        auto& undo = p.getUndoManager();
        for (int round = 0; round < 300; ++round)
        {
            undo.beginNewTransaction();
            const int source = round % 12;
            p.addGrandAssign (source, targets[round % 7], 0.0f);   // append (undoable)
            p.addGrandAssign (source, targets[round % 7], 0.0f);   // refresh in place

            if (! p.getGrandAssigns().empty())
            {
                // The matrix changes a row's depth and auxiliary source, a ring drags depths, then
                // the matrix removes a row.
                auto changed = p.getGrandAssigns()[0];
                changed.depth = (float) ((round % 5) - 2) * 0.4f;
                changed.auxSrc = (round + 3) % 12;
                changed.auxAmt = 0.3f;
                p.changeGrandAssign (0, changed);
                p.changeGrandAssignDepths ({ { 0, 0.1f * (float) (round % 7) }, { 1, -0.5f } });
                p.removeGrandAssign ((size_t) round % p.getGrandAssigns().size());
            }

            switch (round % 6)
            {
                case 0: undo.undo(); break;                     // the tree listener re-reads the model
                case 1: undo.redo(); break;
                case 2: p.getParameterState().state.getChildWithName ("GRANDMOD").setProperty ("rate0", 2.0, nullptr); break;
                case 3: p.setStateInformation (savedState.getData(), (int) savedState.getSize()); break;
                case 4: p.resetGrandLfos(); break;
                default: p.readGrandFromState(); break;
            }

            // Let the timer fire as in a host; offline it must leave the tick to the audio thread.
            varneq::test::pumpMessages (1);
        }
        // Keep editing until the render has really been running alongside.
        while (render.blocksDone() < 50)
        {
            p.addGrandAssign (0, "mix", 0.0f);
            p.editGrandAssigns().clear();
        }
        render.finish();
        EXPECT_TRUE (render.outputWasFinite());
    }
    EXPECT_GT (p.getOfflineTickCount() - ticksBefore, 40);

    // What the audio thread's tick computes from the list it reads: macro 1 at 1 with depth 0.5 on
    // the output gain gives +12 dB; macro 2 at 0.5 with depth -0.4 on the mix gives -0.2.
    p.editGrandAssigns().clear();
    p.addGrandAssign (5, "outGain", 0.0f);
    p.addGrandAssign (6, "mix", 0.0f);
    auto mixRow = p.getGrandAssigns()[1];
    mixRow.depth = -0.4f;
    p.editGrandAssigns().set (1, mixRow);
    {
        OfflineRender render (p);
        while (render.blocksDone() < 3)
            std::this_thread::yield();
    }
    EXPECT_NEAR (p.getOutGainModDb(), 12.0f, 1e-5);
    EXPECT_NEAR (p.getMixModSum(), -0.2f, 1e-6);
}
