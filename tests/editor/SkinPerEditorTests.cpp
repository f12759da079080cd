// Two plug-in instances in different skins with their editors open at once, as in a host: each
// editor, its popup menus included, paints in its own instance's skin, whichever opened last.
#include "EditorHarness.h"
#include "editor/look/VarnColours.h"
#include "editor/look/VarnLNF.h"
#include "presets/PresetTestFolder.h"

#include <gtest/gtest.h>

#include <functional>

using varneq::test::EditorHarness;

namespace
{
std::function<void (juce::ValueTree&)> withSkin (int skin)
{
    return [skin] (juce::ValueTree& root) { root.setProperty (varneq::editorstate::skinIdx, skin, nullptr); };
}

juce::Image renderAt1080 (EditorHarness& h)
{
    h.editor->setSize (1080, 705);
    h.content().runFrame();
    return h.editor->createComponentSnapshot (h.editor->getLocalBounds(), true, 1.0f);
}

// The pixels of `image` that are exactly `colour`.
int pixelsOf (const juce::Image& image, juce::Colour colour)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += image.getPixelAt (x, y) == colour ? 1 : 0;
    return n;
}

// Shows `menu` inside `parent` (a window on the desktop needs a window manager, which a headless
// test run lacks) and returns its window: the child `parent` did not have before.
juce::Component* showInside (juce::Component& parent, juce::PopupMenu menu, juce::Component& target)
{
    const auto before = parent.getChildren();
    menu.showMenuAsync (juce::PopupMenu::Options().withParentComponent (&parent).withTargetComponent (&target));
    for (auto* child : parent.getChildren())
        if (! before.contains (child))
            return child;
    return nullptr;
}
} // namespace

TEST (SkinPerEditor, TwoEditorsInDifferentSkinsEachPaintTheirOwn)
{
    const std::pair<int, int> pairs[] = { { 0, 2 }, { 2, 1 }, { 1, 0 } };
    for (const auto& [firstSkin, secondSkin] : pairs)
    {
        SCOPED_TRACE ("skins " + std::to_string (firstSkin) + " then " + std::to_string (secondSkin));
        EditorHarness first (withSkin (firstSkin));
        EditorHarness second (withSkin (secondSkin)); // opened last

        const struct
        {
            EditorHarness& h;
            int own, other;
        } editors[] { { first, firstSkin, secondSkin }, { second, secondSkin, firstSkin } };
        for (const auto& e : editors)
        {
            SCOPED_TRACE ("the editor in skin " + std::to_string (e.own));
            const auto own = varncolours::makeSkin (e.own), other = varncolours::makeSkin (e.other);
            EXPECT_EQ (e.h.content().getSkin().index, e.own);

            const auto image = renderAt1080 (e.h);
            // The gutter beside the display, the display's plot, and the title in the chrome text colour.
            EXPECT_EQ (image.getPixelAt (10, 300), own.bg);
            EXPECT_EQ (image.getPixelAt (45, 300), own.panel);
            bool titleFound = false;
            for (int x = 64; x < 220 && ! titleFound; ++x)
                titleFound = image.getPixelAt (x, 24) == own.chromeText;
            EXPECT_TRUE (titleFound);
            EXPECT_NE (own.bg, other.bg);
            EXPECT_NE (own.panel, other.panel);

            // The settings menu as the editor builds it: drawn with this editor's look, filled with its
            // skin's menu colour and nowhere with the other's.
            auto* window = showInside (*e.h.editor, e.h.content().buildSettingsMenu(), e.h.find ("settings"));
            ASSERT_NE (window, nullptr);
            auto* look = dynamic_cast<VarnLNF*> (&window->getLookAndFeel());
            ASSERT_NE (look, nullptr);
            EXPECT_EQ (&look->getSkin(), &e.h.content().getSkin());
            const auto menu = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
            const int area = menu.getWidth() * menu.getHeight();
            EXPECT_GT (pixelsOf (menu, own.popupBg), area / 2);
            EXPECT_EQ (pixelsOf (menu, other.popupBg), 0);
            juce::PopupMenu::dismissAllActiveMenus();
            e.h.pump (30);
        }
    }
}

// Every popup menu the editor builds is drawn with a look of its own editor, so in its own palette,
// with another editor in another skin open beside it.
TEST (SkinPerEditor, EveryMenuTheEditorBuildsIsDrawnWithItsLook)
{
    varneq::test::PresetTestFolder folder;
    const varneq::test::ScopedPresetRoot presetRoot (folder.root);
    EditorHarness first (withSkin (2)), second (withSkin (1));
    for (auto* h : { &first, &second })
    {
        auto& content = h->content();
        h->setBandParam (0, "used", 1.0f);
        Selection s;
        s.selectOnly (0);
        content.getDisplay().setSelection (s);
        auto& panel = content.getBandPanel();
        auto& presets = content.getPresetBar();
        juce::Array<juce::File> files;
        juce::File current;

        const struct
        {
            const char* name;
            juce::PopupMenu menu;
            juce::Component& target;
        } menus[] {
            { "settings", content.buildSettingsMenu(), h->find ("settings") },
            { "help", content.buildHelpMenu(), h->find ("help") },
            { "assign", content.buildAssignMenu ("outGain"), h->find ("masterOut") },
            { "display range", content.getDisplay().buildRangeMenu(), content.getDisplay().getRangeButton() },
            { "band shape", panel.buildShapeMenu(), panel.getShapeButton() },
            { "fold range", panel.buildFoldRangeMenu(), h->find ("panelFold") },
            { "matrix add", content.getMatrix().buildAddMenu(), content.getMatrix().getAddButton() },
            { "presets", presets.buildPresetMenu (files), presets.presetButton },
            { "save", presets.buildSaveMenu (current), presets.saveButton },
        };
        for (const auto& m : menus)
        {
            SCOPED_TRACE (std::string (m.name) + " menu of the editor in skin " + std::to_string (content.getSkin().index));
            auto* window = showInside (*h->editor, m.menu, m.target);
            ASSERT_NE (window, nullptr);
            auto* look = dynamic_cast<VarnLNF*> (&window->getLookAndFeel());
            ASSERT_NE (look, nullptr);
            EXPECT_EQ (&look->getSkin(), &content.getSkin());
            juce::PopupMenu::dismissAllActiveMenus();
            h->pump (20);
        }
    }
}
