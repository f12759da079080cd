// The content's side of modulation: the list of controls that take modulation, assignment by drag
// and by menu, the depth rings over assigned controls, and the live values they show each frame.
#include "editor/modulation/ModAssignParts.h"
#include "editor/shell/ChangeKey.h"

#include "editor/look/Animations.h"
#include "editor/look/ModSourceColour.h"
#include "editor/look/VarnColours.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kAssignTolerance = 8;    // a drop this far outside a control still hits it
constexpr int kMaxRingsPerTarget = 6;  // rings stacked on one control; more are not drawn

// Any parameter starting with 'b' that has an underscore counts as a band parameter. The part
// after the first underscore is later reused to build the same parameter for other bands.
bool isBandParam (const juce::String& param) { return param.startsWithChar ('b') && param.containsChar ('_'); }

bool sameTarget (const varneq::ModTarget& a, const varneq::ModTarget& b) noexcept
{
    // Two targets of kind none never match, even each other, so an unresolved assignment gets no
    // ring.
    return a.kind != varneq::ModTarget::Kind::none && a.kind == b.kind && a.band == b.band && a.index == b.index;
}

// Visible here and in every parent up to `root` (isShowing needs a window; the content may have none).
bool visibleWithin (const juce::Component* c, const juce::Component* root)
{
    for (; c != nullptr && c != root; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    // This also returns false when c is not inside root, because the walk then ends at nullptr
    // instead of at root.
    return c == root;
}

juce::String menuSourceName (int source, const std::array<juce::Label, 4>& macroLabels)
{
    // Sources 0–4 are the LFOs and 5–8 take the macro labels' current text. Everything from 9 up
    // is numbered from 1 as an envelope follower, so source 9 reads "Env Follower 1".
    if (source >= 0 && source < 5)
        return "Grand LFO " + juce::String (source + 1);
    if (source >= 5 && source < 9)
        return macroLabels[(size_t) (source - 5)].getText();
    return "Env Follower " + juce::String (source - 8);
}
} // namespace

//==================================================================================================
void VarnEQContent::setUpModulation()
{
    // The looks draw the knobs' modulation and pointer glow from the content's live values.
    mainLook.setLiveValues (&live);
    chromeLook.setLiveValues (&live);
    modSection.onAssignDrag = [this] (juce::Point<int> pos, bool released) { handleAssignDrag (pos, released); };
    for (int i = 0; i < 4; ++i)
    {
        auto& chip = macroChips[(size_t) i];
        chip = std::make_unique<MacroChip> (skin, i);
        // A press on a chip selects which source's rings are in focus. A drag sets dragSource and
        // dragOrigin before forwarding, so assignDragSource and the drag line's start point use
        // the chip rather than the mod section.
        chip->onPress = [this, i] { setRingSource (5 + i); };
        chip->onDrag = [this, i] (juce::Point<int> pos, bool released)
        {
            dragSource = 5 + i;
            dragOrigin = macroChips[(size_t) i].get();
            handleAssignDrag (pos, released);
        };
        addAndMakeVisible (*chip);
    }
    dragOverlay = std::make_unique<DragOverlay> (*this);
    addChildComponent (*dragOverlay);

    curveEditor.setLookAndFeel (&mainLook);
    addChildComponent (curveEditor);
    matrix.setLookAndFeel (&mainLook);
    // Any edit in the matrix can add, remove or reorder assignments, and the rings index
    // assignments by position, so they are rebuilt.
    matrix.onChange = [this] { refreshModRings(); };
    addChildComponent (matrix);
    modSection.onEditCurve = [this] (int lfo) { openCurveEditor (lfo); };
    modSection.onMatrix = [this] { openMatrix(); };
}

void VarnEQContent::openCurveEditor (int lfo)
{
    curveEditor.loadFor (lfo);
    const auto map = getLocalArea (&modSection, modSection.getMiniMap().getBounds());
    // The editor grows from the mini-map's spot, converted into this component's coordinates, to a
    // 460-wide box centred across W.
    varneq::anim::zoomOpen (curveEditor, { map.getX(), map.getY(), 96, 48 }, { (W - 460) / 2, 180, 460, 260 });
}

void VarnEQContent::openMatrix()
{
    // The panel's height depends on how many assignments there are, so it is measured before the
    // zoom starts.
    const int h = MatrixPanel::openHeight ((int) processor.getGrandAssigns().size());
    varneq::anim::zoomOpen (matrix, { modSection.getX(), modSection.getY(), 96, 48 }, { (W - 640) / 2, 140, 640, h });
    matrix.rebuildRows();
    matrix.resized();
    matrix.toFront (true);
    matrix.opened();
}

void VarnEQContent::setRingSource (int source)
{
    // Any number outside the source range means no focused source (-1).
    ringSource = source >= 0 && source < varneq::mod::kNumSources ? source : -1;
    refreshModRings();
}

void VarnEQContent::rebuildModTargets()
{
    // The list is rebuilt from scratch on each call. Which knobs exist depends on the chosen LFO,
    // the chosen envelope follower and the selected band, so callers rebuild it before they use
    // it.
    modTargets.clear();
    const auto add = [this] (juce::Component* c, const juce::String& param)
    {
        if (c == nullptr)
            return;
        // No listener of its own: the editor hands every press on a descendant to
        // descendantMouseDown, which opens a target's menu on a right-click.
        modTargets.push_back ({ c, param, varneq::ModTarget::resolve (param) });
    };
    add (master.findChildWithID ("masterOut"), "outGain");
    add (master.findChildWithID ("masterMix"), "mix");
    for (int i = 0; i < 4; ++i)
        add (&macroKnobs[(size_t) i], "macro" + juce::String (i + 1));
    // These parameter names carry the currently shown LFO or follower index. Switching the tab
    // therefore changes which parameter the same knob stands for.
    add (&modSection.getRateKnob(), "grate" + juce::String (modSection.getLfoIndex()));
    add (&modSection.getAttackKnob(), "envatk" + juce::String (modSection.getEnvIndex()));
    add (&modSection.getReleaseKnob(), "envrel" + juce::String (modSection.getEnvIndex()));

    const int a = selection.anchor();
    if (a >= 0 && a < EqDisplay::kBands)
    {
        // The names pair by position with bandPanel.sliders(), so that list must not hold more
        // than seven sliders.
        static const char* const panelNames[] { "freq", "gain", "q", "time", "fb", "aux1", "aux2" };
        const auto panelKnobs = bandPanel.sliders();
        for (size_t k = 0; k < panelKnobs.size(); ++k)
            add (panelKnobs[k], VarnEQProcessor::bandParamID (a, panelNames[k]));
        // The bottom bar's feedback knob and readout cells stand for the same parameters as the
        // panel knobs. One parameter can therefore appear under several components.
        add (&bottomBar.fbKnob, VarnEQProcessor::bandParamID (a, "fb"));
        static const char* const cellNames[] { "freq", "gain", "q", "time" };
        for (int k = 0; k < 4; ++k)
            add (&bottomBar.getReadoutCell (k), VarnEQProcessor::bandParamID (a, cellNames[k]));
    }
}

bool VarnEQContent::assignTargetValid (int source, const juce::String& param)
{
    // Sources from 5 up may not move a macro knob. In the menu, macro parameters list only sources
    // 0–4 for this reason.
    if (source >= 5 && param.startsWith ("macro"))
        return false;
    if (param.startsWith ("envatk") || param.startsWith ("envrel"))
    {
        // A follower may not modulate its own attack or release. For "envatk1", n is 1, so source
        // 10 is refused while the other followers are allowed.
        const int n = varneq::mod::trailingNumber (param);
        if (n >= 0 && source == n + 9)
            return false;
    }
    return true;
}

int VarnEQContent::assignDragSource() const noexcept
{
    // An explicit chip drag wins first, then a tab being dragged in the mod section, then the
    // selected source.
    if (dragSource >= 0)
        return dragSource;
    const int tab = modSection.draggedTabSource();
    return tab >= 0 ? tab : modSection.selectedSource();
}

void VarnEQContent::handleAssignDrag (juce::Point<int> topLevelPos, bool released)
{
    auto* top = getTopLevelComponent();
    // The position arrives in top-level coordinates and is converted unless this component is
    // itself the top level.
    dragPos = (top != nullptr && top != this ? getLocalPoint (top, topLevelPos) : topLevelPos).toFloat();
    auto* origin = dragOrigin != nullptr ? dragOrigin : &modSection.dragOrigin();
    // The drag line starts at the centre of whatever began the drag, taken from its parent's
    // coordinates.
    dragStart = getLocalArea (origin->getParentComponent(), origin->getBounds()).getCentre().toFloat();
    dragging = ! released;
    hoverTarget = nullptr;

    rebuildModTargets();
    const int source = assignDragSource();
    for (const auto& t : modTargets)
    {
        if (! visibleWithin (t.component, this) || ! assignTargetValid (source, t.param))
            continue;
        const auto bounds = getLocalArea (t.component->getParentComponent(), t.component->getBounds());
        // The hit area is the control grown by 8 pixels on each side. The first valid, visible
        // target in modTargets order wins, so earlier entries take priority where areas overlap.
        if (bounds.expanded (kAssignTolerance).toFloat().contains (dragPos))
        {
            hoverTarget = t.component;
            if (released)
            {
                addAssignMulti (source, t.param);
                refreshModRings();
            }
            break;
        }
    }

    if (released)
    {
        // The explicit source is cleared after each release, so the next drag from the mod section
        // falls back to its tab or selection.
        dragSource = -1;
        dragOrigin = nullptr;
    }
    dragOverlay->setBounds (getLocalBounds());
    dragOverlay->setVisible (dragging);
    if (dragging)
        dragOverlay->toFront (false);
    dragOverlay->repaint();
}

void VarnEQContent::addAssignMulti (int source, const juce::String& param)
{
    // With several bands selected, a band parameter is assigned on every selected, used band. For
    // example, dropping on a band's gain with three bands selected adds three assignments, each
    // with depth 0.5.
    if (isBandParam (param) && selection.count() > 1)
    {
        namespace vp = varneq::params;
        const auto name = param.fromFirstOccurrenceOf ("_", false, false);
        std::array<VarnEQProcessor::BandView, VarnEQProcessor::kNumBands> views {};
        processor.getBandViews (views.data());
        for (int i = 0; i < EqDisplay::kBands; ++i)
        {
            const auto& v = views[(size_t) i];
            if (! selection.isSelected (i) || ! v.used)
                continue;
            // Aux 1 goes to Ripple, Brownian and Runaway Res bands; aux 2 to Brownian, Runaway Res and the cuts.
            const bool wanderOrRunaway = v.shape == vp::brownian || v.shape == vp::runawayRes;
            // An aux parameter is skipped on any band whose shape does not use that aux slot, so
            // no assignment is made to a control that does nothing there.
            if (name == vp::bandParams[vp::aux1].id && v.shape != vp::ripple && ! wanderOrRunaway)
                continue;
            if (name == vp::bandParams[vp::aux2].id && v.shape != vp::lowCut && v.shape != vp::highCut && ! wanderOrRunaway)
                continue;
            processor.addGrandAssign (source, VarnEQProcessor::bandParamID (i, name.toRawUTF8()), 0.5f);
        }
        return;
    }
    processor.addGrandAssign (source, param, 0.5f);
}

//==================================================================================================
juce::PopupMenu VarnEQContent::buildAssignMenu (const juce::String& param)
{
    // This marks which sources already move this exact parameter. Those sources are disabled under
    // Assign and listed under Remove.
    std::array<bool, varneq::mod::kNumSources> assigned {};
    for (const auto& a : processor.getGrandAssigns())
        if (a.param == param && a.source >= 0 && a.source < varneq::mod::kNumSources)
            assigned[(size_t) a.source] = true;

    juce::PopupMenu menu;
    menu.setLookAndFeel (&chromeLook);
    // Item IDs are 1 + source for Assign and 101 + source for Remove. handleAssignMenuChoice
    // decodes these same ranges.
    const int listed = param.startsWith ("macro") ? 5 : varneq::mod::kNumSources;
    for (int s = 0; s < listed; ++s)
    {
        // Separators split the list into LFOs, macros and envelope followers.
        if (s == 5 || s == 9)
            menu.addSeparator();
        // Only sources the model would accept are offered.
        const bool enabled = ! assigned[(size_t) s] && assignTargetValid (s, param);
        menu.addColouredItem (1 + s, "Assign " + menuSourceName (s, macroLabels), modSourceColour (skin, s), enabled);
    }
    bool separated = false;
    for (int s = 0; s < varneq::mod::kNumSources; ++s)
        if (assigned[(size_t) s])
        {
            if (! separated)
                menu.addSeparator();
            separated = true;
            menu.addItem (101 + s, "Remove " + menuSourceName (s, macroLabels));
        }
    return menu;
}

void VarnEQContent::handleAssignMenuChoice (const juce::String& param, int result)
{
    if (result >= 1 && result <= varneq::mod::kNumSources)
    {
        // The check is repeated here because the choice arrives asynchronously and the menu may be
        // out of date.
        if (assignTargetValid (result - 1, param))
            addAssignMulti (result - 1, param);
    }
    else if (result >= 101 && result < 101 + varneq::mod::kNumSources)
    {
        const int source = result - 101;
        juce::StringArray params;
        // Removal mirrors addAssignMulti. With several bands selected, the same source is removed
        // from this parameter on every selected band.
        if (isBandParam (param) && selection.count() > 1)
        {
            const auto name = param.fromFirstOccurrenceOf ("_", false, false);
            for (int i = 0; i < EqDisplay::kBands; ++i)
                if (selection.isSelected (i))
                    params.add (VarnEQProcessor::bandParamID (i, name.toRawUTF8()));
        }
        else
            params.add (param);

        const auto& list = processor.getGrandAssigns();
        // The loop walks backward so that removing a row does not shift the rows still to be
        // checked.
        for (int i = (int) list.size(); --i >= 0;)
            if (list[(size_t) i].source == source && params.contains (list[(size_t) i].param))
                processor.removeGrandAssign ((size_t) i);
    }
    else
        return;
    refreshModRings();
}

void VarnEQContent::showAssignMenu (const ModTarget& target)
{
    const auto param = target.param;
    auto options = juce::PopupMenu::Options();
    if (target.component != nullptr)
        options = options.withTargetComponent (target.component);
    // The callback runs after the menu closes. The SafePointer stops it if this component was
    // deleted in the meantime, and param is captured by value for the same reason.
    buildAssignMenu (param).showMenuAsync (options, [safe = juce::Component::SafePointer<VarnEQContent> (this), param] (int result)
                                           {
                                               if (safe != nullptr)
                                                   safe->handleAssignMenuChoice (param, result);
                                           });
}

void VarnEQContent::openAssignMenuFor (juce::Component& pressed)
{
    rebuildModTargets();
    for (const auto& t : modTargets)
        if (t.component == &pressed || t.component->isParentOf (&pressed))
        {
            showAssignMenu (t);
            return;
        }
}

//==================================================================================================
void VarnEQContent::refreshModRings()
{
    rebuildModTargets();
    const int focus = ringFocusSource();

    struct Wanted
    {
        int assignment;
        juce::Component* component;
        int stack;
        bool dimmed;
    };
    std::vector<Wanted> wanted;
    // perTarget counts the rings already placed on each target. Its running value becomes each
    // ring's stack position, and targets that reach 6 get no more rings.
    std::vector<int> perTarget (modTargets.size(), 0);
    std::vector<bool> shown (modTargets.size());
    for (size_t t = 0; t < modTargets.size(); ++t)
        shown[t] = visibleWithin (modTargets[t].component, this);

    const auto& list = processor.getGrandAssigns();
    for (size_t i = 0; i < list.size(); ++i)
        for (size_t t = 0; t < modTargets.size(); ++t)
            if (shown[t] && perTarget[t] < kMaxRingsPerTarget && sameTarget (list[i].target, modTargets[t].resolved))
                wanted.push_back ({ (int) i, modTargets[t].component, perTarget[t]++, list[i].source != focus });

    // Overlays are kept when the wanted list matches the existing ones pair by pair in component
    // and assignment index. Otherwise they are all recreated, which keeps repeated refreshes from
    // rebuilding components.
    bool same = (int) wanted.size() == ringOverlays.size();
    for (size_t k = 0; same && k < wanted.size(); ++k)
        same = &ringOverlays[(int) k]->getTarget() == wanted[k].component
               && ringOverlays[(int) k]->getAssignment() == wanted[k].assignment;
    if (! same)
    {
        ringOverlays.clear();
        for (const auto& w : wanted)
        {
            auto* ring = ringOverlays.add (new ModRingOverlay (processor, live, skin, *w.component, w.assignment));
            addAndMakeVisible (ring);
        }
    }

    for (size_t k = 0; k < wanted.size(); ++k)
    {
        auto* ring = ringOverlays[(int) k];
        ring->place (*this);
        // The stack index is paired with the count of rings on the same component, so each ring
        // can lay itself out among its neighbours.
        const auto sharing = std::count_if (wanted.begin(), wanted.end(), [&] (const Wanted& w) { return w.component == wanted[k].component; });
        ring->setStack (wanted[k].stack, (int) sharing);
        ring->setDimmed (wanted[k].dimmed);
        const int index = wanted[k].assignment;
        // The index is checked when the menu opens, since the assignment list may have shrunk
        // after the ring was made.
        ring->onMenu = [this, index]
        {
            const auto& l = processor.getGrandAssigns();
            if (index < 0 || (size_t) index >= l.size())
                return;
            rebuildModTargets();
            for (const auto& t : modTargets)
                if (t.param == l[(size_t) index].param)
                {
                    showAssignMenu (t);
                    return;
                }
        };
        ring->onPress = [this] (int assignment) { buildDepthGroup (assignment); };
        ring->onDepth = [this] (int, float depth) { applyDepthGroup (depth); };
    }
    bringFloatingLayersToFront();
}

// On press, this records which assignments move together and their depths at that moment.
// applyDepthGroup then shifts them all by the pressed ring's change.
void VarnEQContent::buildDepthGroup (int a)
{
    depthGroup.clear();
    depthGroupAtPress.clear();
    const auto& list = processor.getGrandAssigns();
    if (a < 0 || (size_t) a >= list.size())
        return;
    const auto& pressed = list[(size_t) a];
    if (isBandParam (pressed.param) && selection.count() > 1)
    {
        const auto name = pressed.param.fromFirstOccurrenceOf ("_", false, false);
        juce::StringArray params;
        for (int i = 0; i < EqDisplay::kBands; ++i)
            if (selection.isSelected (i))
                params.add (VarnEQProcessor::bandParamID (i, name.toRawUTF8()));
        // Only assignments from the pressed ring's source, on the same parameter in selected
        // bands, join the group.
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].source == pressed.source && params.contains (list[i].param))
                depthGroup.push_back ((int) i);
    }
    else
        depthGroup.push_back (a);
    for (int i : depthGroup)
        depthGroupAtPress.push_back (list[(size_t) i].depth);
    depthGroupStart = pressed.depth;
}

void VarnEQContent::applyDepthGroup (float depth)
{
    const float delta = depth - depthGroupStart;
    std::vector<std::pair<size_t, float>> depths;
    for (size_t k = 0; k < depthGroup.size(); ++k)
    {
        // Each depth keeps its offset from the pressed one. For example, with a press at 0.5,
        // another at 0.8 and a drag to 0.7, delta is 0.2: the other becomes 1.0, and would be held
        // at 1.0 if it went past.
        const float d = depthGroupAtPress[k] + delta;
        if (depthGroup[k] >= 0)
            depths.emplace_back ((size_t) depthGroup[k],
                                 std::isfinite (d) ? juce::jlimit (-1.0f, 1.0f, d) : (delta > 0.0f ? 1.0f : -1.0f));
    }
    // All depths are sent in one call, so the group changes together.
    processor.changeGrandAssignDepths (depths);
}

void VarnEQContent::updateLiveValues()
{
    // This uses the targets from the last rebuild and does not rebuild them each frame.
    for (const auto& t : modTargets)
    {
        const bool changed = live.setModNorm (*t.component, processor.modulationSum (t.resolved));
        // The master section moves its own knobs' glow.
        bool glowed = false;
        if (auto* slider = dynamic_cast<juce::Slider*> (t.component); slider != nullptr && ! master.isParentOf (slider))
            glowed = live.stepGlow (*slider);
        // The control is repainted only when its modulation value changed and stepGlow did not
        // report handling it. Unchanged controls cost nothing per frame.
        if (changed && ! glowed)
            t.component->repaint();
    }
}

std::uint64_t VarnEQContent::layoutSignature() const noexcept
{
    ChangeKey key;
    // These inputs are folded into one value, so two signatures differ whenever any of them differ
    // (barring collisions). Bounds, counts, selection and visibility all feed in.
    key.add (bandPanel.getX()).add (bandPanel.getY()).add (processor.getGrandAssigns().size()).add (selection.anchor())
        .add (modSection.selectedSource()).add (ringSource).add (modSection.getLfoIndex()).add (bottomBar.isVisible())
        .add (bandPanel.isVisible()).add (footerOpen);
    return key.value();
}

//==================================================================================================
void VarnEQContent::DragOverlay::paint (juce::Graphics& g)
{
    const int source = content.assignDragSource();
    const auto c = modSourceColour (content.skin, source);
    for (const auto& t : content.modTargets)
    {
        // Every valid, visible target gets a faint outline, and the one under the pointer also
        // gets a tinted fill. The same rules as handleAssignDrag apply, so the outlines match what
        // a drop would hit.
        if (! visibleWithin (t.component, &content) || ! assignTargetValid (source, t.param))
            continue;
        const auto r = content.getLocalArea (t.component->getParentComponent(), t.component->getBounds()).expanded (4).toFloat();
        if (t.component == content.hoverTarget)
        {
            g.setColour (c.withAlpha ((juce::uint8) 0x24));
            g.fillRoundedRectangle (r, 5.0f);
        }
        g.setColour (c.withAlpha ((juce::uint8) 0x59));
        g.drawRoundedRectangle (r, 5.0f, 1.5f);
    }

    const juce::Line<float> line (content.dragStart, content.dragPos);
    const float widths[] { 9.0f, 6.0f, 4.0f };
    const juce::uint8 alphas[] { 0x14, 0x29, 0x3d };
    // Three wide, faint strokes under a thin solid one give the drag line a soft glow.
    for (int i = 0; i < 3; ++i)
    {
        g.setColour (c.withAlpha (alphas[i]));
        g.drawLine (line, widths[i]);
    }
    g.setColour (c);
    g.drawLine (line, 2.0f);

    const auto p = content.dragPos;
    // The handle at the pointer is a 20-pixel circle shaded from light at the top to the source
    // colour at the bottom, with a dark plus sign on it.
    g.setGradientFill (juce::ColourGradient (varncolours::lightened (c, 0.6666667f), p.x, p.y - 10.0f, c, p.x, p.y + 10.0f, false));
    g.fillEllipse (p.x - 10.0f, p.y - 10.0f, 20.0f, 20.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xb3));
    g.drawLine (p.x - 5.0f, p.y, p.x + 5.0f, p.y, 2.0f);
    g.drawLine (p.x, p.y - 5.0f, p.x, p.y + 5.0f, 2.0f);
}

void VarnEQContent::MacroChip::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat().reduced (1.5f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
    // Two offset dark ellipses under the chip form its drop shadow.
    g.fillEllipse (b.translated (0.0f, 1.2f).expanded (0.8f));
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x8c));
    g.fillEllipse (b.translated (0.0f, 0.8f));
    const auto colour = modSourceColour (skin, varneq::mod::kFirstMacro + index);
    g.setGradientFill (juce::ColourGradient (varncolours::lightened (colour, 0.64516133f), b.getCentreX(), b.getY(),
                                             colour, b.getCentreX(), b.getBottom(), false));
    g.fillEllipse (b);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xb3));
    const auto c = b.getCentre();
    // The plus sign's arms reach 27% of the chip's width from its centre.
    const float a = b.getWidth() * 0.27f;
    g.drawLine (c.x - a, c.y, c.x + a, c.y, 1.6f);
    g.drawLine (c.x, c.y - a, c.x, c.y + a, 1.6f);
}
