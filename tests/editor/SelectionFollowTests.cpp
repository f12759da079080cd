// The one selection after edits made elsewhere: undo and redo, a preset load, initialising and a
// draw-to-fit. Bands that are no longer in use leave it at once (the band panel's title counts what
// is left, and the panels close when the anchor went); a load and initialising leave nothing
// selected, since the slots then hold other bands.
#include "editor/EditorHarness.h"
#include "editor/display/EqDisplay.h"
#include "presets/PresetTestFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using varneq::test::EditorHarness;

namespace
{
// Builds a fresh editor per case, with presets read from a temporary folder. Members initialise in
// declaration order, so the folder exists before presetRoot points at it, and the root is set
// before the harness builds the editor.
struct SelectionFollow
{
    varneq::test::PresetTestFolder folder;
    varneq::test::ScopedPresetRoot presetRoot { folder.root };
    EditorHarness h;
    VarnEQContent& content = h.content();

    // Bands in `slots` taken into use as one undo step.
    void addBands (std::initializer_list<int> slots)
    {
        // Opening a step before and after the changes makes them one undo step, so a single
        // undoStep removes the whole group.
        h.processor.beginUndoStep();
        for (int slot : slots)
        {
            h.setBandParam (slot, "used", 1.0f);
            // Each slot gets its own frequency, 100 times (slot + 1): 100 for slot 0, 400 for slot
            // 3.
            h.setBandParam (slot, "freq", 100.0f * (float) (slot + 1));
            h.setBandParam (slot, "gain", 3.0f);
        }
        h.processor.beginUndoStep();
    }
    void select (std::initializer_list<int> slots, int anchor)
    {
        // Only the listed slots are marked, and set replaces whatever was selected before.
        Selection s;
        for (int slot : slots)
            s.selected[(size_t) slot] = true;
        s.anchor = anchor;
        content.getSelectionModel().set (s);
    }
    std::vector<int> selected()
    {
        std::vector<int> out;
        // All 20 band slots are scanned in order, so the result is sorted.
        for (int b = 0; b < 20; ++b)
            if (content.getSelection().isSelected (b))
                out.push_back (b);
        return out;
    }
    std::vector<int> used()
    {
        std::vector<int> out;
        for (int b = 0; b < 20; ++b)
            if (h.bandParam (b, "used") > 0.5f)
                out.push_back (b);
        return out;
    }
    // The panel's title as the user reads it, or "closed".
    juce::String panel()
    {
        auto& p = content.getBandPanel();
        // A hidden panel reads as "closed", so a test can compare against one string either way.
        return p.isVisible() ? p.getTitle().getText() : juce::String ("closed");
    }
    // Three bumps drawn across the display: the fit replaces the bands with a bell for each.
    void drawAndFit()
    {
        auto& d = content.getDisplay();
        const auto p = d.plot();
        d.setDrawMode (true);
        // Each bump peaks at `db` where u equals `at`. It has fallen to db / e at 0.05 away, so
        // the three bumps barely overlap.
        auto bump = [] (double u, double at, double db) { return db * std::exp (-std::pow ((u - at) / 0.05, 2.0)); };
        // The loop records 81 points, with u going from 0 to 1 in steps of 0.0125.
        for (int i = 0; i <= 80; ++i)
        {
            const double u = i / 80.0;
            // The curve has peaks of +9, -8 and +7 dB at a fifth, half and four fifths of the way
            // across.
            const double db = bump (u, 0.2, 9.0) + bump (u, 0.5, -8.0) + bump (u, 0.8, 7.0);
            // Each point goes to the display at the x of its fraction of the plot width and the y
            // of its level in dB.
            d.recordDraw ({ (float) (p.x0 + u * p.w), (float) p.yOfDb (db) });
        }
        d.fitDrawnCurve();
    }
};

// One scenario: `before` builds the state, `action` is the edit made elsewhere, and the rest is
// the expected selection, anchor and panel title.
struct Case
{
    const char* what;
    std::function<void (SelectionFollow&)> before, action;
    std::vector<int> selected;
    int anchor;
    // The panel title is expected to read like "2 BANDS" or "BAND 1", or "closed" when the panel
    // is hidden.
    const char* panel;
};
} // namespace

TEST (SelectionFollow, TheSelectionIsRightAfterUndoRedoLoadsAndFits)
{
    const Case cases[] = {
        { "undo takes two of four selected bands away",
          [] (SelectionFollow& f) { f.addBands ({ 0, 1 }); f.addBands ({ 2, 3 }); f.select ({ 0, 1, 2, 3 }, 0); },
          [] (SelectionFollow& f) { f.content.undoStep(); }, { 0, 1 }, 0, "2 BANDS" },
        { "undo takes the anchor away",
          [] (SelectionFollow& f) { f.addBands ({ 0 }); f.addBands ({ 1 }); f.select ({ 0, 1 }, 1); },
          [] (SelectionFollow& f) { f.content.undoStep(); }, {}, -1, "closed" },
        { "redo takes a selected band away",
          [] (SelectionFollow& f)
          {
              f.addBands ({ 0, 1 });
              f.select ({ 1 }, 1);
              // Deleting band 1 and then undoing leaves a redo that takes band 1 away again.
              f.content.getDisplay().keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
              f.content.undoStep();
              f.select ({ 0, 1 }, 0);
          },
          [] (SelectionFollow& f) { f.content.redoStep(); }, { 0 }, 0, "BAND 1" },
        { "redo brings a band back, the selection stays",
          [] (SelectionFollow& f) { f.addBands ({ 0 }); f.addBands ({ 1 }); f.content.undoStep(); f.select ({ 0 }, 0); },
          [] (SelectionFollow& f) { f.content.redoStep(); }, { 0 }, 0, "BAND 1" },
        { "a preset load",
          [] (SelectionFollow& f)
          {
              f.addBands ({ 0, 1 });
              f.select ({ 0, 1 }, 0);
          },
          [] (SelectionFollow& f)
          {
              const auto file = f.folder.write ("Two.xml", "<PARAMS><PARAM id=\"b0_used\" value=\"1\"/>"
                                                           "<PARAM id=\"b1_used\" value=\"1\"/></PARAMS>");
              // The preset turns bands 0 and 1 on, the same slots as before the load.
              ASSERT_TRUE (f.content.getPresetBar().loadPreset (file));
          },
          {}, -1, "closed" },
        { "undo of a preset load",
          [] (SelectionFollow& f)
          {
              f.addBands ({ 0, 1, 2 });
              // The preset leaves only band 0 in use, so undoing the load brings back bands 0 to
              // 2.
              ASSERT_TRUE (f.content.getPresetBar().loadPreset (f.folder.write ("One.xml", "<PARAMS><PARAM id=\"b0_used\" value=\"1\"/></PARAMS>")));
              f.select ({ 0 }, 0);
          },
          [] (SelectionFollow& f) { f.content.undoStep(); }, { 0 }, 0, "BAND 1" },
        { "initialising",
          [] (SelectionFollow& f) { f.addBands ({ 0, 1 }); f.select ({ 1 }, 1); },
          [] (SelectionFollow& f) { f.content.getPresetBar().initialise(); }, {}, -1, "closed" },
        { "a fit",
          [] (SelectionFollow& f) { f.addBands ({ 0, 1 }); f.select ({ 0, 1 }, 0); },
          [] (SelectionFollow& f) { f.drawAndFit(); }, {}, -1, "closed" },
        { "undo of a fit whose bands were all selected",
          [] (SelectionFollow& f)
          {
              f.addBands ({ 0, 1 });
              // The fit gets an undo step of its own, so undoStep goes back to just bands 0 and 1.
              f.h.processor.beginUndoStep();
              f.drawAndFit();
              f.h.processor.beginUndoStep();
              // The fit is expected to leave a bell for each of the three bumps, so at least three
              // slots are in use.
              const auto fitted = f.used();
              ASSERT_GE (fitted.size(), 3u);
              Selection s;
              for (int b : fitted)
                  s.selected[(size_t) b] = true;
              s.anchor = fitted.front();
              f.content.getSelectionModel().set (s);
              // The panel title counts the fitted bands, for example "3 BANDS".
              ASSERT_EQ (f.panel(), juce::String ((int) fitted.size()) + " BANDS");
          },
          [] (SelectionFollow& f) { f.content.undoStep(); }, { 0, 1 }, 0, "2 BANDS" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new fixture for each case, so no state carries over from one case to the next.
        SelectionFollow f;
        c.before (f);
        c.action (f);
        // At once, before the editor's next frame.
        EXPECT_EQ (f.selected(), c.selected);
        EXPECT_EQ (f.content.getSelection().anchor, c.anchor);
        EXPECT_EQ (f.panel(), c.panel);
        // Only bands in use are ever selected, also after the next frames.
        f.content.runFrame();
        for (int b : f.selected())
            EXPECT_GT (f.h.bandParam (b, "used"), 0.5f) << b;
        EXPECT_EQ (f.selected(), c.selected);
    }
}
