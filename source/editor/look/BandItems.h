#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The band shapes and fold modes as the editor's menus and boxes offer them: their labels come from
// the parameter tables (params::shapeList, params::foldModeList) and their item ids say which shape
// or fold mode an item stands for. The look draws a menu item's icon from its id, never from its
// text, so a renamed label keeps its icon. The component a menu belongs to (a combo box, or the
// target a popup menu is shown for) is marked with the kind of items it holds.
namespace varneq::banditems
{
enum class Kind
{
    none,
    shapes,   // item id = shape + 1
    foldModes // items 1..4: Time, Freq Shift, FFT, Transient; Shep has no item
};

void mark (juce::Component& owner, Kind kind);
// The kind of items `owner`'s menu holds (none for nullptr or an unmarked component).
Kind kindOf (const juce::Component* owner);

int numShapes() noexcept;
// The table's labels; empty for a number outside the table.
juce::String shapeLabel (int shape);
juce::String foldModeLabel (int foldMode);

int shapeItemId (int shape) noexcept;
// The shape an item id of a shape menu stands for; -1 for an id that stands for none.
int shapeOfItem (int itemId) noexcept;
// The fold mode box's item for `foldMode`: 0 for Shep, which the box names without offering it; a
// mode outside the table counts as Time.
int foldModeItemId (int foldMode) noexcept;
// The fold mode an item id of the fold mode box stands for; -1 for an id that stands for none.
int foldModeOfItem (int itemId) noexcept;

// Every shape as an item of `menu`, the one numbered `ticked` ticked. The menu's target is marked by
// its owner.
void addShapeItems (juce::PopupMenu& menu, int ticked);
// Fills `box` with every shape, or with the fold modes it offers, and marks it.
void fillShapeBox (juce::ComboBox& box);
void fillFoldModeBox (juce::ComboBox& box);
} // namespace varneq::banditems
