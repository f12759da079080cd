/*
 * Shows the processor's modulation assignments as editable rows and writes each edit back to the
 * processor. Every target is coded as an integer id: 1 out gain, 2 mix, 10–13 macros, 20–24 LFO
 * rates, 30–32 and 40–42 follower attack and release, and 1000 + 10 × band + digit for band
 * parameters. targetIdFor, paramForTargetId and targetLabel convert between these ids, parameter
 * names and menu words. rebuildRows makes one row per assignment, and the row handlers call
 * changeGrandAssign and usually rebuild. editorFrame runs followModel on every third due frame to
 * pull outside changes into the controls, with the updating flag and per-row hold times keeping
 * sync writes from fighting the user's edits.
 */
#include "editor/modulation/MatrixPanel.h"

#include "editor/look/ModSourceColour.h"
#include "editor/look/VarnColours.h"
#include "editor/look/VarnFonts.h"

#include <cmath>
#include <iterator>

namespace
{
namespace vp = varneq::params;

// Band targets by the last digit of a band target id: the parameter and the word the menu shows.
constexpr vp::BandParam kBandTargets[] { vp::freq, vp::gain, vp::q, vp::time, vp::aux1, vp::aux2, vp::fb };
// Index-aligned with kBandTargets, so one digit picks both the parameter and its menu word.
const char* const kBandWords[] { "FREQ", "GAIN", "Q", "FOLD", "AUX 1", "AUX 2", "FDBK" };
constexpr int kNumBandItems = (int) std::size (kBandTargets);
// Keeps the two tables the same length, so any digit below kNumBandItems is valid in both.
static_assert (std::size (kBandWords) == std::size (kBandTargets));

// digit is not checked here. Callers pass either a loop index below kNumBandItems or a digit that
// isBandTargetId has already accepted.
const char* bandTargetName (int digit) { return vp::bandParams[kBandTargets[digit]].id; }

// Band targets are 1000 + 10 x band + digit.
bool isBandTargetId (int id)
{
    // Example: 1023 is band 2, digit 3, shown as FOLD. 1027 is rejected because digit 7 is not
    // below the seven band items.
    return id >= 1000 && id < 1000 + 10 * vp::kNumBands && (id - 1000) % 10 < kNumBandItems;
}

// Made once: an Identifier built from text looks its name up in the global string pool.
const juce::Identifier cellKey ("cell"), fontSizeKey ("fontSize"), dangerKey ("danger");

// Any negative result from trailingNumber becomes 0, so callers always get a usable index.
int trailing (const juce::String& p) { return juce::jmax (0, varneq::mod::trailingNumber (p)); }

bool isFollowerTime (const juce::String& p) { return p.startsWith ("envatk") || p.startsWith ("envrel"); }

// The band slot a band parameter names: the plain decimal between "b" and the first "_", below the
// band count.
int bandOf (const juce::String& p)
{
    // For "b12_freq" this gives "12". Allowing at most two plain digits keeps getIntValue from
    // overflowing or reading a sign.
    const auto digits = p.substring (1, p.indexOfChar ('_'));
    if (digits.isEmpty() || digits.length() > 2 || ! digits.containsOnly ("0123456789"))
        return -1;
    const int b = digits.getIntValue();
    return b < vp::kNumBands ? b : -1;
}

// Source numbers outside the LFO, macro and follower ranges are shown as "?".
juce::String sourceLabel (int n) { return varneq::mod::isLfo (n) || varneq::mod::isMacro (n) || varneq::mod::isFollower (n) ? varneq::modnames::shortSourceName (n) : juce::String ("?"); }

// Gives a cell its common setup: a vertical-drag rotary with no text box, a range of −100 to 100
// in steps of 1, and an alt-double-click return to home.
void setUpCell (ValueSlider& s, double home, juce::Colour track, juce::Colour background)
{
    s.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    s.setRange (-100.0, 100.0, 1.0);
    s.getProperties().set (cellKey, true);
    s.setDoubleClickReturnValue (true, home, juce::ModifierKeys::altModifier);
    // The shown text drops any fraction, so 37.9 displays as "37 %".
    s.textFromValueFunction = [] (double v) { return juce::String ((int) v) + " %"; };
    s.setValueFormat (varneq::valuetext::plain (varneq::valuetext::Unit::percent));
    s.setColour (juce::Slider::trackColourId, track);
    s.setColour (juce::Slider::backgroundColourId, background);
    s.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

// Turns a model fraction into a percent clamped to ±100. For example, 0.5 gives 50 and 1.7 gives
// 100, while NaN or infinity gives 0.
double percent (float v) { return std::isfinite (v) ? juce::jlimit (-100.0, 100.0, (double) v * 100.0) : 0.0; }
} // namespace

// The viewport shows only a vertical bar. It is given rowsHolder without ownership because the
// holder is a member of this panel.
MatrixPanel::MatrixPanel (VarnEQProcessor& p, const varncolours::Skin& s) : processor (p), skin (s)
{
    setComponentID ("matrix");
    addButton.setComponentID ("matrixAdd");
    addButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addButton.onClick = [this] { showAddMenu(); };
    closeButton.setComponentID ("matrixClose");
    closeButton.getProperties().set ("danger", true);
    closeButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    closeButton.onClick = [this] { close(); };
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
    viewport.setViewedComponent (&rowsHolder, false);
    for (auto* c : std::initializer_list<juce::Component*> { &addButton, &closeButton, &viewport })
        addAndMakeVisible (c);
    setSize (640, 150);
}

// The global listener must be removed, or the Desktop would keep a pointer to the destroyed
// outsideClick. The rows are detached from the holder before they are destroyed.
MatrixPanel::~MatrixPanel()
{
    if (outsideClickRegistered)
        juce::Desktop::getInstance().removeGlobalMouseListener (&outsideClick);
    rowsHolder.removeAllChildren();
    rows.clear();
    retiredRows.clear();
}

// Fewer than three assignments opens at 150. Otherwise the height is 26n + 84, capped at 420: five
// rows give 214, and thirteen give 422, capped to 420.
int MatrixPanel::openHeight (int n) { return n < 3 ? 150 : juce::jmin (26 * n + 84, 420); }

//==================================================================================================
int MatrixPanel::targetIdFor (const juce::String& p)
{
    // Returns 0 for any name it does not know.
    if (p == "outGain")
        return 1;
    if (p == "mix")
        return 2;
    if (p.startsWith ("macro"))
        return 9 + juce::jmin (trailing (p), 1000000);
    if (p.startsWith ("grate"))
        return 20 + juce::jmin (trailing (p), 1000000);
    if (p.startsWith ("envatk"))
        return 30 + juce::jmin (trailing (p), 1000000);
    if (p.startsWith ("envrel"))
        return 40 + juce::jmin (trailing (p), 1000000);
    // A bad band number makes bandOf return −1, and the b >= 0 loop condition then ends before any
    // match.
    if (p.startsWithChar ('b') && p.containsChar ('_'))
    {
        const int b = bandOf (p);
        const auto name = p.fromFirstOccurrenceOf ("_", false, false);
        for (int d = 0; d < kNumBandItems && b >= 0; ++d)
            if (name == bandTargetName (d))
                return 1000 + 10 * b + d;
    }
    return 0;
}

// The inverse of targetIdFor for the menu ranges only. It returns an empty string for anything
// else, which callers treat as "no change".
juce::String MatrixPanel::paramForTargetId (int id)
{
    if (id == 1)
        return "outGain";
    if (id == 2)
        return "mix";
    if (id >= 10 && id <= 13)
        return "macro" + juce::String (id - 9);
    if (id >= 20 && id <= 24)
        return "grate" + juce::String (id - 20);
    if (id >= 30 && id <= 32)
        return "envatk" + juce::String (id - 30);
    if (id >= 40 && id <= 42)
        return "envrel" + juce::String (id - 40);
    if (isBandTargetId (id))
        return VarnEQProcessor::bandParamID ((id - 1000) / 10, bandTargetName ((id - 1000) % 10));
    return {};
}

// Labels are one-based: id 20 (grate0) reads "LFO 1 RATE", and id 1023 reads "BAND 3  FOLD".
juce::String MatrixPanel::targetLabel (int id)
{
    if (id == 1)
        return "OUT GAIN";
    if (id == 2)
        return "MIX";
    if (id >= 10 && id <= 13)
        return "MACRO " + juce::String (id - 9);
    if (id >= 20 && id <= 24)
        return "LFO " + juce::String (id - 19) + " RATE";
    if (id >= 30 && id <= 32)
        return "ENV " + juce::String (id - 29) + " ATTACK";
    if (id >= 40 && id <= 42)
        return "ENV " + juce::String (id - 39) + " RELEASE";
    if (isBandTargetId (id))
        return "BAND " + juce::String ((id - 1000) / 10 + 1) + "  " + kBandWords[(id - 1000) % 10];
    return {};
}

// Checks against the live list, because a row built earlier may point past its end after an
// outside removal.
bool MatrixPanel::validIndex (int index) const noexcept
{
    return index >= 0 && (size_t) index < processor.getGrandAssigns().size();
}

void MatrixPanel::changed()
{
    if (onChange != nullptr)
        onChange();
}

//==================================================================================================
void MatrixPanel::rebuildRows()
{
    // The rows being replaced may own the control whose handler called this; they are kept,
    // detached, until the next rebuild or timer tick.
    rowsHolder.removeAllChildren();
    // Moving the rows keeps them alive while one of their own handlers may still be running. Any
    // earlier retired rows are freed here. The clear leaves the moved-from vector in a known empty
    // state.
    retiredRows = std::move (rows);
    rows.clear();

    // Band views decide which bands get target entries, so only used bands are offered.
    std::array<VarnEQProcessor::BandView, VarnEQProcessor::kNumBands> views {};
    processor.getBandViews (views.data());
    const auto& list = processor.getGrandAssigns();
    // Lists longer than kMaxRows are cut short; paint notes how many are shown.
    const int n = (int) juce::jmin (list.size(), (size_t) kMaxRows);
    rows.reserve ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        const auto a = list[(size_t) i];
        const auto& p = a.param;
        auto row = std::make_unique<Row>();
        row->index = i;
        // E is the follower index when the target is a follower time, or −1 otherwise. Source E +
        // 9 is then kept out of the menus, as sourceChanged and targetChanged also do.
        const int E = isFollowerTime (p) ? varneq::mod::trailingNumber (p) : -1;

        auto& src = row->sourceBox;
        // Combo ids are source + 1 because id 0 means "nothing selected". A macro target drops
        // sources 5–11. For example, target envatk1 gives E = 1 and drops source 10.
        for (int s = 0; s < 12; ++s)
            if (! (s >= 5 && p.startsWith ("macro")) && ! (E >= 0 && s == E + 9))
                src.addItem (sourceLabel (s), s + 1);
        // A stored source outside 0–11 maps to id 0, so the box shows no selection.
        src.setSelectedId (a.source >= 0 && a.source < 12 ? a.source + 1 : 0, juce::dontSendNotification);
        src.setColour (juce::ComboBox::textColourId, modSourceColour (skin, a.source));
        src.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        // The row is looked up by index when the handler fires, not captured, so a rebuild in
        // between cannot leave a dangling reference.
        src.onChange = [this, i] { sourceChanged (i, rows.size() > (size_t) i ? rows[(size_t) i]->sourceBox.getSelectedId() : 0); };

        auto& tgt = row->targetBox;
        // Non-band targets are always offered. Band targets are added only for used bands.
        for (int id : { 1, 2, 10, 11, 12, 13, 20, 21, 22, 23, 24 })
            tgt.addItem (targetLabel (id), id);
        for (int k = 0; k < 3; ++k)
        {
            tgt.addItem (targetLabel (30 + k), 30 + k);
            tgt.addItem (targetLabel (40 + k), 40 + k);
        }
        for (int b = 0; b < VarnEQProcessor::kNumBands; ++b)
            if (views[(size_t) b].used)
                for (int d = 0; d < kNumBandItems; ++d)
                    tgt.addItem (targetLabel (1000 + 10 * b + d), 1000 + 10 * b + d);
        // If the current target is not in the list (an unused band, or an id such as macro7), an
        // extra item with a label made from the parameter text is added so the box can still show
        // it. V = 0 gets no item.
        const int V = targetIdFor (p);
        if (V > 0 && tgt.indexOfItemId (V) < 0)
        {
            juce::String label;
            if (p.startsWith ("grate"))
                label = "LFO " + juce::String (trailing (p) + 1) + " RATE";
            else if (isFollowerTime (p))
                label = "ENV " + juce::String (trailing (p) + 1) + (p.startsWith ("envatk") ? " ATTACK" : " RELEASE");
            else if (p.startsWith ("macro"))
                label = "MACRO " + p.substring (5);
            else if (V >= 1000)
                label = "BAND " + juce::String (bandOf (p) + 1) + "  " + p.fromFirstOccurrenceOf ("_", false, false).toUpperCase();
            else
                label = p;
            tgt.addItem (label, V);
        }
        tgt.setSelectedId (V, juce::dontSendNotification);
        tgt.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        tgt.getProperties().set (fontSizeKey, 14.0);
        tgt.onChange = [this, i] { targetChanged (i, rows.size() > (size_t) i ? rows[(size_t) i]->targetBox.getSelectedId() : 0); };

        auto* r = row.get();
        // The depth cell returns to 50 % on alt-double-click; the aux cell further down returns to
        // 0.
        setUpCell (row->depthCell, 50.0, skin.accentB, skin.panel);
        row->depthCell.setValue (percent (a.depth), juce::dontSendNotification);
        // The raw Row pointer stays valid because each Row lives on the heap and is kept in
        // retiredRows after a rebuild.
        row->depthCell.onValueChange = [this, r] { depthChanged (*r); };
        row->depthCell.onDragEnd = [this, r] { depthChanged (*r); };

        auto& aux = row->auxBox;
        aux.addItem ("AUX: off", 1);
        // −1000 is a value no source matches, so N and K have no effect unless the target is a
        // macro or an LFO rate.
        const int N = p.startsWith ("macro") ? trailing (p) : -1000;
        const int K = p.startsWith ("grate") ? trailing (p) : -1000;
        // Aux ids are source + 2, with id 1 meaning off. The list leaves out the main source, the
        // target macro's own source N + 4, the target LFO K, and follower E + 9.
        for (int s = 0; s < 12; ++s)
            if (s != a.source && s != N + 4 && s != K && ! (E >= 0 && s == E + 9))
                aux.addItem (sourceLabel (s), s + 2);
        // A negative auxSrc selects off (id 1), while a value of 12 or more selects nothing (id
        // 0).
        aux.setSelectedId (a.auxSrc < 0 ? 1 : (a.auxSrc < 12 ? a.auxSrc + 2 : 0), juce::dontSendNotification);
        aux.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        aux.getProperties().set (fontSizeKey, 14.0);
        aux.onChange = [this, r] { auxChanged (*r); };

        setUpCell (row->auxCell, 0.0, skin.warnAmber, skin.panel);
        row->auxCell.setValue (percent (a.auxAmt), juce::dontSendNotification);
        row->auxCell.onValueChange = [this, r] { auxChanged (*r); };
        row->auxCell.onDragEnd = [this, r] { auxChanged (*r); };

        row->removeButton.getProperties().set (dangerKey, true);
        row->removeButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        row->removeButton.onClick = [this, i] { removeRow (i); };

        src.getProperties().set (fontSizeKey, 14.0);
        for (auto* c : std::initializer_list<juce::Component*> { &row->sourceBox, &row->targetBox, &row->depthCell, &row->auxBox,
                                                                  &row->auxCell, &row->removeButton })
            rowsHolder.addAndMakeVisible (c);
        rows.push_back (std::move (row));
    }
}

//==================================================================================================
void MatrixPanel::sourceChanged (int index, int id)
{
    // Calls made while followModel writes the controls are ignored.
    if (updating)
        return;
    if (validIndex (index))
    {
        auto a = processor.getGrandAssigns()[(size_t) index];
        const int K = isFollowerTime (a.param) ? varneq::mod::trailingNumber (a.param) : -1;
        // A refusal covers: a macro target with source 5 or higher (id 6+), the follower's own
        // source, or no selection. Even when refused, the rebuild below puts the box back to the
        // model's value.
        const bool refused = (a.param.startsWith ("macro") && id >= 6) || (K >= 0 && id == K + 10) || id <= 0;
        if (! refused)
        {
            // If the new source equals the aux source, the aux is cleared. For example, source 3
            // with auxSrc 3 becomes auxSrc −1 with amount 0.
            a.source = juce::jlimit (0, 11, id - 1);
            if (a.source == a.auxSrc)
            {
                a.auxSrc = -1;
                a.auxAmt = 0.0f;
            }
            processor.changeGrandAssign ((size_t) index, a);
        }
    }
    rebuildRows();
    resized();
    changed();
}

void MatrixPanel::targetChanged (int index, int id)
{
    if (updating)
        return;
    const auto p = paramForTargetId (id);
    // Unknown ids and picks of the current target make no change, but the rows are still rebuilt.
    if (p.isNotEmpty() && validIndex (index) && p != processor.getGrandAssigns()[(size_t) index].param)
    {
        auto a = processor.getGrandAssigns()[(size_t) index];
        const auto clearAux = [&a] { a.auxSrc = -1; a.auxAmt = 0.0f; };
        a.param = p;
        const int n = trailing (p);
        // Switching to a macro forces a source above 4 back to 0, and clears an aux equal to that
        // macro's own source. For example, for macro2 an aux of 6 is cleared.
        if (p.startsWith ("macro"))
        {
            if (a.source > 4)
                a.source = 0;
            if (a.auxSrc == n + 4)
                clearAux();
        }
        // An LFO-rate target cannot keep its own LFO as aux. Followers likewise lose source or aux
        // n + 9.
        if (p.startsWith ("grate") && a.auxSrc == n)
            clearAux();
        if (isFollowerTime (p))
        {
            if (a.source == n + 9)
                a.source = 0;
            if (a.auxSrc == n + 9)
                clearAux();
        }
        processor.changeGrandAssign ((size_t) index, a);
    }
    rebuildRows();
    resized();
    changed();
}

void MatrixPanel::depthChanged (Row& row)
{
    if (updating)
        return;
    // For 400 ms after an edit, followModel leaves this row's cells alone, so the value does not
    // snap back before the model reflects it.
    row.editHoldUntilMs = juce::Time::getMillisecondCounter() + 400;
    if (! validIndex (row.index))
        return;
    auto a = processor.getGrandAssigns()[(size_t) row.index];
    // The cell's percent becomes a fraction clamped to ±1, so 75 is stored as 0.75.
    a.depth = (float) juce::jlimit (-1.0, 1.0, row.depthCell.getValue() / 100.0);
    processor.changeGrandAssign ((size_t) row.index, a);
}

void MatrixPanel::auxChanged (Row& row)
{
    if (updating)
        return;
    row.editHoldUntilMs = juce::Time::getMillisecondCounter() + 400;
    const int id = row.auxBox.getSelectedId();
    // Box id 5 becomes aux 3. Ids 1 (off) and 0 (none) both become −1.
    const int aux = id - 2 >= 0 && id - 2 < 12 ? id - 2 : -1;
    if (validIndex (row.index))
    {
        auto a = processor.getGrandAssigns()[(size_t) row.index];
        const auto& p = a.param;
        const int n = trailing (p);
        // The same exclusions as the aux menu in rebuildRows. A refused choice leaves the model
        // unchanged, and the box is not rebuilt here.
        const bool refused = aux >= 0
                             && (aux == a.source || (p.startsWith ("macro") && aux == n + 4) || (p.startsWith ("grate") && aux == n)
                                 || (isFollowerTime (p) && varneq::mod::trailingNumber (p) >= 0 && aux == n + 9));
        if (! refused)
        {
            a.auxSrc = aux;
            // The amount is always read from the cell, so changing only the box still writes the
            // current amount.
            a.auxAmt = (float) juce::jlimit (-1.0, 1.0, row.auxCell.getValue() / 100.0);
            processor.changeGrandAssign ((size_t) row.index, a);
        }
    }
    changed();
}

void MatrixPanel::removeRow (int index)
{
    // Later assignments shift down one index, so the rows must be rebuilt, since their handlers
    // capture indices.
    if (validIndex (index))
        processor.removeGrandAssign ((size_t) index);
    rebuildRows();
    resized();
    changed();
}

//==================================================================================================
juce::PopupMenu MatrixPanel::buildAddMenu()
{
    juce::PopupMenu menu;
    // Menu item ids equal target ids, so handleAddChoice can pass the result straight to
    // paramForTargetId.
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addItem (1, targetLabel (1));
    menu.addItem (2, targetLabel (2));
    juce::PopupMenu macros, rates, followers;
    for (int id = 10; id <= 13; ++id)
        macros.addItem (id, targetLabel (id));
    for (int id = 20; id <= 24; ++id)
        rates.addItem (id, targetLabel (id));
    for (int k = 0; k < 3; ++k)
    {
        followers.addItem (30 + k, targetLabel (30 + k));
        followers.addItem (40 + k, targetLabel (40 + k));
    }
    menu.addSubMenu ("Macros", macros);
    menu.addSubMenu ("LFO rates", rates);
    menu.addSubMenu ("Env followers", followers);
    std::array<VarnEQProcessor::BandView, VarnEQProcessor::kNumBands> views {};
    processor.getBandViews (views.data());
    // Only used bands get a submenu, which matches the target lists in rebuildRows.
    for (int b = 0; b < VarnEQProcessor::kNumBands; ++b)
        if (views[(size_t) b].used)
        {
            juce::PopupMenu band;
            for (int d = 0; d < kNumBandItems; ++d)
                band.addItem (1000 + 10 * b + d, kBandWords[d]);
            menu.addSubMenu ("Band " + juce::String (b + 1), band);
        }
    return menu;
}

void MatrixPanel::handleAddChoice (int id)
{
    // 0 means the menu was dismissed without a choice.
    if (id == 0)
        return;
    const auto p = paramForTargetId (id);
    if (p.isNotEmpty())
        processor.addGrandAssign (0, p, 0.5f);
    rebuildRows();
    resized();
    changed();
}

void MatrixPanel::showAddMenu()
{
    // The menu is asynchronous, and the SafePointer drops the choice if the panel is deleted
    // before it returns.
    buildAddMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&addButton),
                                  [safe = juce::Component::SafePointer<MatrixPanel> (this)] (int id)
                                  {
                                      if (safe != nullptr)
                                          safe->handleAddChoice (id);
                                  });
}

void MatrixPanel::opened()
{
    // The flag stops the listener from being registered twice when the panel is opened again.
    if (! outsideClickRegistered)
    {
        juce::Desktop::getInstance().addGlobalMouseListener (&outsideClick);
        outsideClickRegistered = true;
    }
}

void MatrixPanel::close()
{
    if (outsideClickRegistered)
    {
        juce::Desktop::getInstance().removeGlobalMouseListener (&outsideClick);
        outsideClickRegistered = false;
    }
    setVisible (false);
}

// The global listener sees every click on the desktop. It closes the panel only for clicks outside
// it, when no modal component is up, and when the click is not inside a popup menu's custom item
// or a ValueEntry.
void MatrixPanel::OutsideClick::mouseDown (const juce::MouseEvent& e)
{
    if (panel == nullptr || ! panel->isVisible())
        return;
    auto* c = e.eventComponent;
    if (c == panel.getComponent() || panel->isParentOf (c))
        return;
    if (auto* modal = juce::ModalComponentManager::getInstance(); modal != nullptr && modal->getModalComponent (0) != nullptr)
        return;
    // A menu's items, and the value entry a cell of the panel opened, belong to the panel.
    for (auto* p = c; p != nullptr; p = p->getParentComponent())
        if (dynamic_cast<juce::PopupMenu::CustomComponent*> (p) != nullptr || dynamic_cast<ValueEntry*> (p) != nullptr)
            return;
    panel->close();
}

//==================================================================================================
void MatrixPanel::applyCombo (ScrollCombo& box, int id, juce::uint32 now)
{
    // While a popup is open the box is left untouched. Right after it closes, the box is held for
    // 900 ms so the user's pick is not overwritten before the model catches up. At other times the
    // model's id is written unless the box reports itself held.
    if (box.isPopupActive())
        box.menuWasOpen = true;
    else if (box.menuWasOpen)
    {
        box.menuWasOpen = false;
        box.menuHoldUntilMs = now + 900;
    }
    else if (! box.isHeld (now))
        box.setSelectedId (id, juce::dontSendNotification);
}

bool MatrixPanel::editorFrame (const EditorFrame& frame)
{
    // Rows retired while hidden are freed here, because followModel does nothing useful while the
    // panel is hidden.
    if (! isVisible() && ! retiredRows.empty())
        retiredRows.clear();
    // The counter advances only on due frames while the panel is visible, so the sync runs on
    // every third such frame.
    if (frame.panelsDue && isVisible() && ++framesSinceFollow >= 3)
    {
        framesSinceFollow = 0;
        followModel();
    }
    return false;
}

void MatrixPanel::followModel()
{
    retiredRows.clear();
    if (! isVisible())
        return;
    const auto& list = processor.getGrandAssigns();
    // A row count that differs from the capped list size means assignments were added or removed
    // elsewhere, so the rows are rebuilt and nothing else is updated this pass.
    if ((size_t) rows.size() != juce::jmin (list.size(), (size_t) kMaxRows))
    {
        rebuildRows();
        resized();
        return;
    }
    // The panel grows and shrinks with its rows (up to its scrolling height), from its top edge.
    const int wanted = openHeight ((int) rows.size());
    // The size is not changed during an animation, so the animator's bounds are not fought.
    if (getHeight() != wanted && ! juce::Desktop::getInstance().getAnimator().isAnimating (this))
        setSize (getWidth(), wanted);
    // The handlers see updating set for the rest of this pass and ignore the value writes below.
    const juce::ScopedValueSetter<bool> guard (updating, true);
    const auto now = juce::Time::getMillisecondCounter();
    // The signed difference copes with the millisecond counter wrapping. For example, a hold until
    // 5 with now = 0xFFFFFFF0 gives 21, so the row is still held.
    const auto held = [now] (const Row& r) { return (juce::int32) (r.editHoldUntilMs - now) >= 0; };
    for (auto& row : rows)
    {
        if (! validIndex (row->index))
            continue;
        const auto a = list[(size_t) row->index];
        // A cell is not overwritten while its row is held or while it is being dragged.
        if (! held (*row) && ! row->depthCell.isMouseButtonDown())
            row->depthCell.setValue (percent (a.depth), juce::dontSendNotification);
        applyCombo (row->sourceBox, a.source >= 0 && a.source < 12 ? a.source + 1 : 0, juce::Time::getMillisecondCounter());
        if (! held (*row) && ! row->auxCell.isMouseButtonDown())
            row->auxCell.setValue (percent (a.auxAmt), juce::dontSendNotification);
        applyCombo (row->auxBox, a.auxSrc < 0 ? 1 : (a.auxSrc < 12 ? a.auxSrc + 2 : 0), juce::Time::getMillisecondCounter());
        applyCombo (row->targetBox, targetIdFor (a.param), juce::Time::getMillisecondCounter());
    }
}

//==================================================================================================
void MatrixPanel::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    g.setColour (skin.header);
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 9.0f);
    g.setColour (skin.gridLine);
    // The half-pixel inset keeps the 1.2 px stroke inside the bounds, and jmax stops the size from
    // going negative when the panel is tiny.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (W - 1.0f, 0.0f), juce::jmax (H - 1.0f, 0.0f), 9.0f, 1.2f);

    g.setFont (varnfonts::bold (15.0f));
    g.setColour (skin.textMid);
    g.drawText ("MOD MATRIX", juce::Rectangle<int> (14, 8, 240, 18), juce::Justification::centredLeft, true);
    const auto total = processor.getGrandAssigns().size();
    g.setFont (varnfonts::medium (12.0f));
    g.setColour (skin.textDim);
    // The note shows only when the list is longer than the rows that were built.
    if (total > (size_t) kMaxRows)
        g.drawText ("first " + juce::String (kMaxRows) + " of " + juce::String ((int) total) + " listed",
                    juce::Rectangle<int> (150, 8, 200, 18), juce::Justification::centredLeft, true);
    const struct
    {
        const char* text;
        int x, w;
    } headings[] { { "SOURCE", 16, 90 }, { "TARGET", 110, 180 }, { "AMOUNT", 318, 80 }, { "AUX", 412, 80 }, { "AUX AMT", 504, 70 } };
    for (const auto& h : headings)
        g.drawText (h.text, juce::Rectangle<int> (h.x, 32, h.w, 14), juce::Justification::centredLeft, false);
    if (total == 0)
    {
        g.setFont (varnfonts::medium (14.0f));
        g.drawText ("no assignments - drag the + chip onto a knob or hit + ADD", juce::Rectangle<int> (0, 60, getWidth(), 40),
                    juce::Justification::centred, true);
    }
}

void MatrixPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    closeButton.setBounds (W - 30, 8, 20, 18);
    addButton.setBounds (W - 106, 8, 68, 18);
    viewport.setBounds (10, 50, juce::jmax (0, W - 20), juce::jmax (0, H - 60));
    // The holder is at least one row tall even with no rows, so the viewport never views a
    // zero-height component.
    rowsHolder.setSize (juce::jmax (0, viewport.getWidth() - 10), juce::jmax ((int) rows.size(), 1) * kRowHeight);
    for (size_t r = 0; r < rows.size(); ++r)
    {
        auto& row = *rows[r];
        // Row r sits at 2 + 26r inside the holder, so row 3 is at y = 80.
        const int y = 2 + kRowHeight * (int) r;
        row.sourceBox.setBounds (6, y, 86, 20);
        row.targetBox.setBounds (100, y, 200, 20);
        row.depthCell.setBounds (308, y, 88, 20);
        row.auxBox.setBounds (402, y, 88, 20);
        row.auxCell.setBounds (496, y, 76, 20);
        row.removeButton.setBounds (580, y, 20, 20);
    }
}

void MatrixPanel::mouseDown (const juce::MouseEvent& e)
{
    // Only a press in the top 30 px starts a drag. The flag makes mouseDrag ignore drags that
    // began lower down.
    draggingHeader = e.y < 30;
    if (draggingHeader)
        dragger.startDraggingComponent (this, e);
}

void MatrixPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (draggingHeader)
        dragger.dragComponent (this, e, nullptr);
}
