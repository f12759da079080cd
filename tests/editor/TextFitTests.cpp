// Text that reads at every size: every label, combo box and text button the editor shows holds its
// text whole (not squeezed sideways, not cut short) and at a readable height on screen, at each width
// the editor snaps to and in every skin, in the states with the longest texts.
#include "editor/EditorHarness.h"
#include "editor/look/VarnLNF.h"
#include "editor/shell/MasterSection.h"
#include "state/EditorState.h"

#include <gtest/gtest.h>

using varneq::test::EditorHarness;

namespace
{
// Walks the tree depth-first, parent before children. A hidden or zero-sized component is skipped
// together with everything below it, so a child that is visible itself is still passed over when
// its parent is not.
void visitShown (juce::Component& c, const std::function<void (juce::Component&)>& visit)
{
    if (! c.isVisible() || c.getWidth() <= 0 || c.getHeight() <= 0)
        return;
    visit (c);
    for (auto* child : c.getChildren())
        visitShown (*child, visit);
}

// Builds the path from the top-level component down to `c`, naming each step by its component ID
// or, where that is empty, by its C++ type name. Each name gets a trailing slash, so a label
// inside "master" reads "…/master/<label id>/".
juce::String describe (juce::Component& c)
{
    juce::String path;
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        path = (p->getComponentID().isNotEmpty() ? p->getComponentID() : juce::String (typeid (*p).name())) + "/" + path;
    return path;
}

// One failing text. `needed` is the widest line in font units, `room` is the width it has, and
// `pixels` is the font's height as drawn on screen.
struct Misfit
{
    juce::String where, text;
    float needed = 0.0f, room = 0.0f, pixels = 0.0f;
};

// Every shown text that is squeezed, cut or smaller than the looks' floor on screen; `checked`
// counts the texts looked at.
std::vector<Misfit> misfits (VarnEQEditor& editor, int& checked)
{
    // Font heights are in the editor's logical units. Multiplying by this ratio gives their size
    // on screen: at twice the logical width, a 7-unit font draws at 14 px.
    const float scale = (float) editor.getWidth() / (float) varneq::editorstate::kLogicalWidth;
    std::vector<Misfit> found;
    auto check = [&] (juce::Component& c, const juce::StringArray& lines, const juce::Font& font, float room)
    {
        // Blank texts are neither checked nor counted, so `checked` only counts texts that show
        // something.
        if (lines.joinIntoString ("").trim().isEmpty())
            return;
        ++checked;
        float needed = 0.0f;
        // Multi-line labels are measured per line, and the widest line decides.
        for (const auto& line : lines)
            needed = std::max (needed, font.getStringWidthFloat (line));
        const float pixels = font.getHeight() * scale;
        // The width gets half a unit of slack and the pixel floor a hundredth, so float rounding
        // alone never fails a text. A 80.4-unit text in 80 units passes, and one of 80.6 units
        // fails.
        if (needed > room + 0.5f || pixels < VarnLNF::kMinTextPixels - 0.01f)
            found.push_back ({ describe (c), lines.joinIntoString (" / "), needed, room, pixels });
    };
    visitShown (*editor.getContent(), [&] (juce::Component& c)
    {
        // Components drawn by another look-and-feel are skipped entirely, neither checked nor
        // counted.
        auto* look = dynamic_cast<VarnLNF*> (&c.getLookAndFeel());
        if (look == nullptr)
            return;
        // A label being edited shows its text editor instead, so it is left out. The room is the
        // label's bounds less the border the look draws.
        if (auto* label = dynamic_cast<juce::Label*> (&c); label != nullptr && ! label->isBeingEdited())
            check (c, VarnLNF::labelLines (*label), look->getLabelFont (*label),
                   (float) look->getLabelBorderSize (*label).subtractedFrom (label->getLocalBounds()).getWidth());
        else if (auto* button = dynamic_cast<juce::TextButton*> (&c))
        {
            // The look returns nothing for a button or slider that draws no text, and such a
            // control is then not checked.
            if (const auto text = look->buttonText (*button))
                check (c, { text->text }, text->font, text->area.getWidth());
        }
        else if (auto* slider = dynamic_cast<juce::Slider*> (&c))
        {
            if (const auto text = look->sliderText (*slider, slider->getLocalBounds().toFloat()))
                check (c, { text->text }, text->font, text->area.getWidth());
        }
    });
    return found;
}

juce::String report (const std::vector<Misfit>& found)
{
    juce::String s;
    for (const auto& m : found)
        s << m.where << " \"" << m.text << "\": " << m.needed << " in " << m.room << ", " << m.pixels << " px\n";
    return s;
}
} // namespace

TEST (TextFit, EveryShownTextFitsWholeAndReadableAtEveryWidthAndSkin)
{
    struct Scene
    {
        const char* name;
        std::function<void (EditorHarness&)> set;
    };
    const Scene scenes[] {
        { "twelve bands selected, the last a Runaway Res with a long fold",
          [] (EditorHarness& h)
          {
              // All twelve bands are used and selected, with gains alternating in sign, so every
              // cell and the panel carry texts at once.
              Selection s;
              for (int b = 0; b < 12; ++b)
              {
                  h.setBandParam (b, "used", 1.0f);
                  h.setBandParam (b, "freq", 40.0f * std::pow (2.0f, (float) b * 0.7f));
                  h.setBandParam (b, "gain", b % 2 == 0 ? -11.5f : 11.5f);
                  s.selected[(size_t) b] = true;
              }
              h.setBandParam (11, "shape", 7.0f); // Runaway Res
              h.setBandParam (11, "foldMode", 1.0f);
              h.setBandParam (11, "time", -888.8f);
              s.anchor = 11;
              h.content().getSelectionModel().set (s);
              h.content().showPanels();
              auto& master = h.findAs<MasterSection> ("master");
              // The latency readout is given a fixed long value instead of asking the processor.
              master.latencyMs = [] { return 921.33; };
              h.setParam ("outGain", -23.4f);
              h.setParam ("inGain", -23.4f);
              h.setParam ("mix", 100.0f);
              // The master section rereads its values here, so its texts show the gains and mix
              // set above.
              master.refresh();
          } },
        { "one band of each fold mode's longest text",
          [] (EditorHarness& h)
          {
              h.setBandParam (0, "used", 1.0f);
              h.setBandParam (0, "freq", 18000.0f);
              h.setBandParam (0, "gain", -23.9f);
              h.setBandParam (0, "foldMode", 4.0f);
              h.setBandParam (0, "shape", 9.0f);
              h.content().bandClicked (0);
          } },
        { "the matrix with rows of every kind of source",
          [] (EditorHarness& h)
          {
              h.setBandParam (0, "used", 1.0f);
              // Each pair adds one assignment from a numbered source to a parameter, giving the
              // matrix rows of several kinds.
              for (auto [source, param] : { std::pair { 0, "b0_freq" }, { 5, "outGain" }, { 11, "mix" }, { 4, "b0_time" } })
                  h.processor.addGrandAssign (source, param, 0.5f);
              h.content().openMatrix();
              EXPECT_TRUE (h.content().getMatrix().isVisible());
          } },
        { "the curve editor",
          [] (EditorHarness& h)
          {
              h.content().openCurveEditor (4);
              EXPECT_TRUE (h.content().getCurveEditor().isVisible());
          } },
    };

    // Each skin and scene gets a fresh harness. The skin is written into the state when the
    // harness is built, and no scene's settings carry over into the next.
    for (int skin = 0; skin < 3; ++skin)
        for (const auto& scene : scenes)
        {
            EditorHarness h ([skin] (juce::ValueTree& root) { root.setProperty (varneq::editorstate::skinIdx, skin, nullptr); });
            scene.set (h);
            for (int width : varneq::editorstate::kWidths)
            {
                // The frame and the pump let layout and any timed changes settle at the new size
                // before the texts are measured.
                h.editor->setSize (width, varneq::editorstate::heightForWidth (width));
                h.content().runFrame();
                h.pump (50);
                int checked = 0;
                const auto found = misfits (*h.editor, checked);
                EXPECT_GT (checked, 30); // the header and footer alone show more: the walk reached them
                EXPECT_TRUE (found.empty()) << scene.name << ", skin " << skin << ", width " << width << ":\n"
                                            << report (found);
            }
        }
}
