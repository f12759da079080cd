// The processor's commands on the assignment list (change a row, change several depths, remove a
// row): each leaves the model and the stored GRANDMOD rows equal, is an undo step only for what
// drives what, has the kernel rebuilt when the targets change, and moves a band whose frequency or
// fold time becomes modulated off the kernel, as adding that assignment would.

#include "PluginProcessor.h"
#include "modulation/GrandModState.h"

#include "support/AssignRows.h"

#include <gtest/gtest.h>

#include <functional>

using varneq::GrandAssign;
using varneq::test::row;

namespace
{
constexpr int Lfo1 = 0, Lfo2 = 1, Lfo3 = 2, Env1 = 9;

// A prepared processor holding three rows, written to the state, with no undo history and the
// kernel built (the next tick would have nothing to rebuild). Band 3 folds in Time mode in the kernel.
struct CommandFixture
{
    VarnEQProcessor processor;

    CommandFixture()
    {
        setPlain ("b3_used", 1.0f);
        setPlain ("b3_foldMode", 0.0f);
        setPlain ("b3_smoothFold", 0.0f);
        processor.editGrandAssigns().replaceAll ({ row (Lfo1, "mix", 0.5f), row (Lfo2, "outGain", 0.3f, Env1, 0.2f),
                                                   row (Lfo3, "b3_gain", -0.6f) });
        processor.writeGrandToState (nullptr);
        processor.prepareToPlay (48000.0, 512);
        processor.runTimerTick (juce::Time::getMillisecondCounter());
        processor.beginUndoStep(); // parameter values still to be written land before the history is cleared
        processor.getUndoManager().clearUndoHistory();
    }

    void setPlain (const char* id, float plain)
    {
        auto* p = processor.getParameterState().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    std::vector<GrandAssign> rows() const { return processor.getGrandAssigns().items(); }

    // The rows a state load would read back from the tree.
    std::vector<GrandAssign> storedRows()
    {
        varneq::TickLock lock;
        varneq::ModulationModel stored { lock };
        varneq::grandmod::read (stored, processor.getParameterState().state.getChildWithName ("GRANDMOD"));
        return stored.assignments().items();
    }

    bool smooth (int band) const { return processor.paramValue (band, "smoothFold") > 0.5f; }
};
} // namespace

TEST (AssignmentCommands, AChangeIsAnUndoStepOnlyForWhatDrivesWhatAndANewTargetIsFollowedUp)
{
    struct Case
    {
        const char* what;
        size_t index;
        std::function<void (GrandAssign&)> change;
        bool changes, undoable, newTargets, smoothAfter;
    } cases[] = {
        { "depth", 0, [] (GrandAssign& a) { a.depth = -0.4f; }, true, false, false, false },
        { "aux amount", 1, [] (GrandAssign& a) { a.auxAmt = -0.7f; }, true, false, false, false },
        { "aux source", 1, [] (GrandAssign& a) { a.auxSrc = Lfo3; }, true, true, false, false },
        { "aux off", 1, [] (GrandAssign& a) { a.auxSrc = -1; a.auxAmt = 0.0f; }, true, true, false, false },
        { "source", 0, [] (GrandAssign& a) { a.source = Lfo3; }, true, true, false, false },
        { "target that does not move a band", 0, [] (GrandAssign& a) { a.param = "b3_q"; }, true, true, true, false },
        { "target: a Time fold's frequency", 0, [] (GrandAssign& a) { a.param = "b3_freq"; }, true, true, true, true },
        { "target and depth at once", 2, [] (GrandAssign& a) { a.param = "b3_time"; a.depth = 0.1f; }, true, true, true, true },
        { "nothing", 1, [] (GrandAssign&) {}, false, false, false, false },
        { "no such row", 3, [] (GrandAssign& a) { a.depth = 0.9f; }, false, false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CommandFixture f;
        auto& p = f.processor;
        const auto before = f.rows();
        auto changed = c.index < before.size() ? before[c.index] : row (Lfo1, "mix");
        c.change (changed);

        p.changeGrandAssign (c.index, changed);

        auto expected = before;
        if (c.changes)
            expected[c.index] = changed;
        EXPECT_EQ (f.rows(), expected);
        EXPECT_EQ (f.storedRows(), expected);
        EXPECT_EQ (p.isKernelDirty(), c.newTargets);
        EXPECT_EQ (f.smooth (3), c.smoothAfter);
        ASSERT_EQ (p.getUndoManager().canUndo(), c.undoable);
        if (c.undoable)
        {
            // The model follows the tree back and forth.
            p.getUndoManager().undo();
            EXPECT_EQ (f.rows()[c.index], before[c.index]);
            p.getUndoManager().redo();
            EXPECT_EQ (f.rows(), expected);
        }
    }
}

TEST (AssignmentCommands, ADepthGroupIsOneWriteThatIsNoUndoStep)
{
    CommandFixture f;
    auto& p = f.processor;
    auto expected = f.rows();

    // Rows outside the list are skipped; the others take their depths.
    p.changeGrandAssignDepths ({ { 0, -0.2f }, { 2, 0.9f }, { 3, 1.0f } });
    expected[0].depth = -0.2f;
    expected[2].depth = 0.9f;
    EXPECT_EQ (f.rows(), expected);
    EXPECT_EQ (f.storedRows(), expected);
    EXPECT_FALSE (p.getUndoManager().canUndo());
    EXPECT_FALSE (p.isKernelDirty());

    // Nothing to change writes nothing: a tree edited behind the model's back stays as it is.
    auto grandMod = p.getParameterState().state.getChildWithName ("GRANDMOD");
    grandMod.getChild (1).setProperty ("depth", 0.25, nullptr);
    p.changeGrandAssignDepths ({});
    p.changeGrandAssignDepths ({ { 0, -0.2f }, { 9, 0.0f } });
    EXPECT_EQ ((double) grandMod.getChild (1)["depth"], 0.25);
}

TEST (AssignmentCommands, RemovingIsAnUndoStepThatRebuildsTheKernel)
{
    CommandFixture f;
    auto& p = f.processor;
    const auto before = f.rows();

    p.removeGrandAssign (7);
    EXPECT_EQ (f.rows(), before);
    EXPECT_FALSE (p.getUndoManager().canUndo());
    EXPECT_FALSE (p.isKernelDirty());

    p.removeGrandAssign (1);
    const std::vector<GrandAssign> expected { before[0], before[2] };
    EXPECT_EQ (f.rows(), expected);
    EXPECT_EQ (f.storedRows(), expected);
    EXPECT_TRUE (p.isKernelDirty());
    ASSERT_TRUE (p.getUndoManager().canUndo());
    p.getUndoManager().undo();
    EXPECT_EQ (f.rows(), before);
    EXPECT_EQ (f.storedRows(), before);
}
