/*
 * Turns band shapes and fold modes into menu and combo-box item ids and labels, and tags the
 * owning component with a property that names which kind of items it holds. A shape's id is its
 * number plus one. A fold mode's id is its position in kOfferedModes plus one. Each scheme must
 * therefore be decoded with its own matching function.
 */
#include "editor/look/BandItems.h"

#include "params/Parameters.h"

#include <iterator>

namespace varneq::banditems
{
namespace
{
using namespace params;

const juce::Identifier kindKey ("bandItems");

// The fold modes the box offers, by item id - 1.
constexpr int kOfferedModes[] { foldTime, foldFreqShift, foldFft, foldTransient };

juce::String labelOf (const ChoiceList& list, int index)
{
    return index >= 0 && index < list.size ? juce::String (list.labels[index]) : juce::String();
}
} // namespace

void mark (juce::Component& owner, Kind kind) { owner.getProperties().set (kindKey, (int) kind); }

Kind kindOf (const juce::Component* owner)
{
    if (owner == nullptr)
        return Kind::none;
    const int k = owner->getProperties().getWithDefault (kindKey, (int) Kind::none);
    // Any other stored number, such as a stale or foreign value, reads as none instead of being
    // cast to an enumerator nobody handles.
    return k == (int) Kind::shapes || k == (int) Kind::foldModes ? (Kind) k : Kind::none;
}

int numShapes() noexcept { return shapeList.size; }

juce::String shapeLabel (int shape) { return labelOf (shapeList, shape); }

juce::String foldModeLabel (int foldMode) { return labelOf (foldModeList, foldMode); }

int shapeItemId (int shape) noexcept { return shape + 1; }

int shapeOfItem (int itemId) noexcept { return itemId >= 1 && itemId <= shapeList.size ? itemId - 1 : -1; }

// Example: foldFft is third in kOfferedModes, so it gets id 3, and foldModeOfItem (3) gives
// foldFft back; Shep gets 0, which a combo box takes as no selection.
int foldModeItemId (int foldMode) noexcept
{
    if (foldMode == foldShep)
        return 0;
    for (int i = 0; i < (int) std::size (kOfferedModes); ++i)
        if (kOfferedModes[i] == foldMode)
            return i + 1;
    // The recursion ends after one call, because foldTime is in the offered list.
    return foldModeItemId (foldTime);
}

int foldModeOfItem (int itemId) noexcept
{
    return itemId >= 1 && itemId <= (int) std::size (kOfferedModes) ? kOfferedModes[itemId - 1] : -1;
}

void addShapeItems (juce::PopupMenu& menu, int ticked)
{
    for (int s = 0; s < shapeList.size; ++s)
        menu.addItem (shapeItemId (s), shapeLabel (s), true, s == ticked);
}

void fillShapeBox (juce::ComboBox& box)
{
    for (int s = 0; s < shapeList.size; ++s)
        box.addItem (shapeLabel (s), shapeItemId (s));
    mark (box, Kind::shapes);
}

void fillFoldModeBox (juce::ComboBox& box)
{
    for (const int mode : kOfferedModes)
        box.addItem (foldModeLabel (mode), foldModeItemId (mode));
    mark (box, Kind::foldModes);
}
} // namespace varneq::banditems
