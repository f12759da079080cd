/*
 * Draws one modulation assignment's depth over a target control and lets the user drag it: an arc
 * around a knob, or a bar along a cell's bottom edge. The owner calls place to position it and
 * setStack and setDimmed to give it a lane and a role. Each frame, editorFrame calls tick, which
 * hashes everything paint reads and repaints only when that hash changed. A press records the
 * depth and the pointer position, each drag turns vertical travel into a new depth, and the
 * readout in the parent shows the value until release. Every call looks its row up again through
 * assign(), so a removed assignment makes painting and dragging stop.
 */
#include "editor/modulation/ModRingOverlay.h"

#include "editor/look/ModSourceColour.h"
#include "editor/look/VarnColours.h"
#include "editor/look/VarnFonts.h"
#include "editor/look/VarnLNF.h"
#include "editor/shell/ChangeKey.h"

#include <cmath>

namespace
{
// A knob's only ring is centred just outside the knob's own edge, inside its grab band.
constexpr float kRingOffset = 1.0f;
// The room between two lanes of stacked rings.
constexpr float kLaneGap = 0.9f;
} // namespace

// The target is held through a SafePointer, so a deleted control reads as nullptr instead of
// dangling. The readout has no parent until showDepth first adds it.
ModRingOverlay::ModRingOverlay (VarnEQProcessor& p, const ModulationLive& live, const varncolours::Skin& s,
                                juce::Component& t, int index)
    : processor (p), liveValues (live), skin (s), target (&t), assignment (index)
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setComponentID ("modRing");
    readout.setComponentID ("ringDepth");
    // The readout takes no clicks, so it never steals the drag from the ring or the control under
    // it.
    readout.setInterceptsMouseClicks (false, false);
    readout.setVisible (false);
}

ModRingOverlay::~ModRingOverlay() = default;

juce::Rectangle<int> ModRingOverlay::boundsFor (juce::Rectangle<int> b, bool cell)
{
    // A cell keeps its own bounds: its bars lie along its bottom edge, where they cover only the
    // bands they are grabbed by. A knob's ring lies outside the face.
    return cell ? b : b.expanded (kMargin);
}

void ModRingOverlay::place (juce::Component& parent)
{
    if (target == nullptr)
        return;
    // Converts from the target's own parent into `parent`, so the ring can sit under a different
    // parent than its control.
    const auto inParent = parent.getLocalArea (target->getParentComponent(), target->getBounds());
    setBounds (boundsFor (inParent, isCell()));
}

bool ModRingOverlay::isCell() const
{
    // The "cell" property is read on every call, so changing it on the target switches the ring's
    // form at the next paint.
    return target != nullptr && (bool) target->getProperties().getWithDefault ("cell", false);
}

// The overlay is grown by kMargin on each side, so this gives the target's own half-size. For
// example, a 48 x 48 knob has a 68 x 68 overlay: 34 - 10 = 24. On a non-square target the shorter
// side is used.
float ModRingOverlay::radius() const noexcept { return (float) juce::jmin (getWidth(), getHeight()) / 2.0f - (float) kMargin; }

const varneq::GrandAssign* ModRingOverlay::assign() const
{
    const auto& list = processor.getGrandAssigns();
    // The index is checked against the current list on each call, so a removed row gives nullptr
    // rather than a stale entry. The pointer points into the processor's list.
    return assignment >= 0 && (size_t) assignment < list.size() ? &list[(size_t) assignment] : nullptr;
}

void ModRingOverlay::setStack (int position, int count)
{
    // The count is kept at 1 or more, so the lane width below never divides by zero.
    count = std::max (1, count);
    if (position != stack || count != stackCount)
    {
        stack = position;
        stackCount = count;
        repaint();
    }
}

// The band from the knob's track (kRingInside inside its bounds) to kRingReach beyond them is split
// into one lane per ring, the first ring outermost. A lone ring keeps its place just outside the
// knob's edge, with the widest stroke the band allows there.
float ModRingOverlay::laneRadius() const noexcept
{
    const float r = radius();
    if (stackCount <= 1)
        return r + kRingOffset;
    // With two rings, lane = (3.5 + 3.2) / 2 = 3.35. Ring 0 is centred at r + 3.5 - 1.675 = r +
    // 1.825, and ring 1 at r + 3.5 - 5.025 = r - 1.525. An out-of-range stack position is clamped
    // to the nearest lane.
    const float lane = (kRingReach + kRingInside) / (float) stackCount;
    return r + kRingReach - lane * ((float) juce::jlimit (0, stackCount - 1, stack) + 0.5f);
}

float ModRingOverlay::laneWidth() const noexcept
{
    // A lone ring is 2 x (3.5 - 1) = 5 px wide. Centred at r + 1, it spans r - 1.5 to r + 3.5.
    if (stackCount <= 1)
        return 2.0f * (kRingReach - kRingOffset);
    return (kRingReach + kRingInside) / (float) stackCount;
}

void ModRingOverlay::setDimmed (bool d)
{
    if (d != dimmed)
    {
        dimmed = d;
        repaint();
    }
}

// Walks from the target up to the overlay's own parent. Any hidden component on that path hides
// the ring.
bool ModRingOverlay::targetShown() const
{
    // Until the content's next refresh a ring may outlive its control's visibility (a tab change).
    for (auto* c = target.getComponent(); c != nullptr && c != getParentComponent(); c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return target != nullptr;
}

bool ModRingOverlay::hitTest (int x, int y)
{
    // A dimmed ring, or one whose target is hidden, lets clicks fall through to whatever is below
    // it.
    if (dimmed || ! targetShown())
        return false;
    if (isCell())
        return y >= getHeight() - kBarHeight && y < getHeight(); // the one grabbable bar among them
    const float r = radius();
    // Measured from the pixel's centre, this is an annulus around the face. With r = 24 it grabs
    // distances above 18 and up to 30.5.
    const float d = juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f).getDistanceFrom (getLocalBounds().toFloat().getCentre());
    return d > r - 6.0f && d <= r + 6.5f;
}

void ModRingOverlay::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        if (onMenu != nullptr)
            onMenu();
        return;
    }
    pressPos = e.position;
    // If the row is gone, depthAtPress keeps its last value and showDepth returns without showing
    // anything.
    if (const auto* a = assign())
        depthAtPress = a->depth;
    if (onPress != nullptr)
        onPress (assignment);
    showDepth (depthAtPress);
}

void ModRingOverlay::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() || assign() == nullptr)
        return;
    // Depth moves 0.005 per pixel of upward travel, counted from the press point, so small errors
    // do not pile up. For example, a press at depth 0.2 dragged 40 px up gives 0.4.
    const float depth = depthAtPress + (pressPos.y - e.position.y) * 0.005f;
    // onDepth receives the unclamped value. Only the fallback below limits it to -1..1.
    if (onDepth != nullptr)
        onDepth (assignment, depth);
    else
    {
        // The row is copied because assign() is const. changeGrandAssign then stores the copy.
        auto row = *assign();
        row.depth = juce::jlimit (-1.0f, 1.0f, depth);
        processor.changeGrandAssign ((size_t) assignment, row);
    }
    // The row is read again, so the readout shows the depth actually stored, after any clamping.
    if (const auto* a = assign())
        showDepth (a->depth);
    repaint();
}

void ModRingOverlay::mouseUp (const juce::MouseEvent&) { readout.setVisible (false); }

juce::String ModRingOverlay::depthText (float depth) const
{
    const auto* a = assign();
    // Truncates toward zero: 0.357 gives 35 and -0.357 gives -35. A NaN or infinite depth shows as
    // 0.
    const int percent = std::isfinite (depth) ? (int) (juce::jlimit (-1.0f, 1.0f, depth) * 100.0f) : 0;
    return (a != nullptr ? varneq::modnames::shortSourceName (a->source) + "  " : juce::String()) + juce::String (percent) + " %";
}

// Above the control, clear of its ring; below it where the content ends above.
void ModRingOverlay::showDepth (float depth)
{
    auto* parent = getParentComponent();
    const auto* a = assign();
    if (parent == nullptr || a == nullptr)
        return;
    readout.text = depthText (depth);
    readout.colour = modSourceColour (skin, a->source);
    readout.fill = skin.header;
    readout.ink = skin.textBright;
    const auto font = varnfonts::bold (12.0f);
    const int w = (int) std::ceil (font.getStringWidthFloat (readout.text)) + 18, h = 18;
    const auto b = getBounds();
    // The 18 px tag sits 2 px above the ring's bounds. If that would leave the parent's top, it
    // goes 2 px below instead.
    int y = b.getY() - h - 2;
    if (y < 0)
        y = b.getBottom() + 2;
    // The tag is centred on the ring, then kept inside the parent. With a 300 px parent, w = 80
    // and a centre at 290: 250 is limited to 220.
    const int x = juce::jlimit (0, std::max (0, parent->getWidth() - w), b.getCentreX() - w / 2);
    // The readout is added on the first show, or again if the ring has moved to another parent.
    if (readout.getParentComponent() != parent)
        parent->addChildComponent (readout);
    readout.setBounds (x, y, w, h);
    readout.setVisible (true);
    // toFront (false) draws the tag over sibling rings without taking the keyboard focus.
    readout.toFront (false);
    readout.repaint();
}

void ModRingOverlay::DepthReadout::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (fill.withAlpha ((juce::uint8) 0xf2));
    g.fillRoundedRectangle (b, 5.0f);
    g.setColour (colour);
    g.drawRoundedRectangle (b, 5.0f, 1.2f);
    g.setColour (ink);
    g.setFont (varnfonts::bold (12.0f));
    g.drawText (text, getLocalBounds(), juce::Justification::centred, false);
}

// Hashes each input paint depends on: lane, lane count, live sum, knob position, effective depth,
// source, source value, stored depth and dimming. With no row or target, it returns an empty key's
// value.
std::uint64_t ModRingOverlay::fingerprint() const
{
    const auto* a = assign();
    ChangeKey key;
    if (a == nullptr || target == nullptr)
        return key.value();
    double knob = 0.0;
    if (auto* s = dynamic_cast<juce::Slider*> (target.getComponent()))
        knob = s->valueToProportionOfLength (s->getValue());
    const double modNorm = liveValues.modNorm (*target);
    key.add (stack).add (stackCount).add (modNorm).add (knob).add (processor.effDepth (*a)).add (a->source)
        .add (processor.grandValue (a->source)).add (a->depth).add (dimmed);
    return key.value();
}

bool ModRingOverlay::tick()
{
    // editorFrame stores this result as `moving`, so the clock keeps asking for frames while the
    // hash keeps changing.
    const auto f = fingerprint();
    if (f == lastFingerprint)
        return false;
    lastFingerprint = f;
    repaint();
    return true;
}

ModRingOverlay::Colours ModRingOverlay::colours() const
{
    const auto* a = assign();
    const auto source = modSourceColour (skin, a != nullptr ? a->source : 0);
    auto* look = target != nullptr ? dynamic_cast<VarnLNF*> (&target->getLookAndFeel()) : nullptr;
    // Any look other than a chrome VarnLNF uses the plain set: the source colour, the same colour
    // lightened by 2/3, and a white dot.
    if (look == nullptr || ! look->isChrome())
        return { source, varncolours::lightened (source, 0.6666667f), juce::Colours::white };
    // The chrome is a gradient between these two. The arc brightens towards its end on a dark
    // chrome; on a light one that would fade it out.
    const auto ring = varncolours::readableOn (varncolours::readableOn (source, skin.chromeBgHi, 3.0f), skin.chromeBgLo, 3.0f);
    if (skin.chromeIsDark)
        return { ring, varncolours::lightened (ring, 0.6666667f), juce::Colours::white };
    return { ring, ring, skin.chromeText };
}

void ModRingOverlay::paint (juce::Graphics& g)
{
    using namespace varncolours;
    const auto* a = assign();
    if (a == nullptr || ! targetShown())
        return;
    auto* slider = dynamic_cast<juce::Slider*> (target.getComponent());
    const auto [c, arcEnd, liveDot] = colours();
    // Maps NaN or infinity to 0, so a bad value cannot spoil the geometry.
    const auto finite = [] (double v) { return std::isfinite (v) ? (float) v : 0.0f; };
    const float v = slider != nullptr ? finite (slider->valueToProportionOfLength (slider->getValue())) : 0.0f;
    const float eff = juce::jlimit (-1.0f, 1.0f, finite (processor.effDepth (*a)));
    const float raw = processor.grandValue (a->source);
    // u is the source's current value on a 0..1 scale. An LFO is converted by lfoToUnipolar; any
    // other source is taken as it is and clamped.
    const float u = juce::jlimit (0.0f, 1.0f, finite (varneq::mod::isLfo (a->source) ? varneq::mod::lfoToUnipolar (raw) : raw));
    const float modNorm = finite (liveValues.modNorm (*target));

    if (isCell())
    {
        // Bars along the bottom edge, the first lowest, all within its last kBarHeight px so the
        // cell's value stays readable: the range faint, the live position solid.
        const float w = (float) getWidth() - 9.0f, x0 = 4.5f;
        // kBarHeight is split into one lane per ring. With two rings, lane = 2.5, the bars are
        // centred at h - 1.25 and h - 3.75, thick = 2.0 and dot = 4.
        const float lane = (float) kBarHeight / (float) stackCount;
        const float thick = juce::jlimit (1.2f, 2.5f, lane - 0.5f), dot = juce::jmin (4.0f, lane + 1.5f);
        const float mid = (float) getHeight() - lane * ((float) juce::jlimit (0, stackCount - 1, stack) + 0.5f);
        const float from = juce::jlimit (0.0f, 1.0f, v), to = juce::jlimit (0.0f, 1.0f, v + eff);
        // A dimmed bar shows the target's whole live sum. The focused bar shows only its own
        // share, eff x u.
        const float live = juce::jlimit (0.0f, 1.0f, dimmed ? v + modNorm : v + eff * u);
        g.setColour (c.withMultipliedAlpha (dimmed ? 0.25f : 0.35f));
        // A width of at least 2 px keeps a zero depth visible as a tick.
        g.fillRoundedRectangle (x0 + w * juce::jmin (from, to), mid - thick * 0.5f, juce::jmax (2.0f, w * std::abs (to - from)), thick,
                                thick * 0.5f);
        g.setColour (c.withMultipliedAlpha (dimmed ? 0.9f : 1.0f));
        g.fillEllipse (x0 + w * live - dot * 0.5f, mid - dot * 0.5f, dot, dot);
        return;
    }

    // Targets that are not sliders use these angles, a sweep from 1.2π to 2.8π.
    double a0 = juce::MathConstants<double>::pi * 1.2, a1 = juce::MathConstants<double>::pi * 2.8;
    if (slider != nullptr)
    {
        const auto params = slider->getRotaryParameters();
        a0 = params.startAngleRadians;
        a1 = params.endAngleRadians;
    }
    const float A0 = (float) a0, A1 = (float) a1;
    // Clamping keeps every point of the ring inside the knob's travel.
    const auto angle = [&] (float p) { return A0 + juce::jlimit (0.0f, 1.0f, p) * (A1 - A0); };
    const auto centre = getLocalBounds().toFloat().getCentre();
    const float laneR = laneRadius(), lane = laneWidth();
    const float start = angle (v), end = angle (v + eff);
    const auto rangeArc = [&]
    {
        juce::Path arc;
        // An arc shorter than 0.002 rad is widened to that, so a zero depth still draws.
        arc.addCentredArc (centre.x, centre.y, laneR, laneR, 0.0f, start, std::abs (end - start) < 0.002f ? start + 0.002f : end, true);
        return arc;
    };

    if (dimmed)
    {
        // Another source's ring: how far it reaches, faintly, and where it points now.
        g.setColour (c.withMultipliedAlpha (0.3f));
        g.strokePath (rangeArc(), juce::PathStrokeType (std::max (1.0f, lane * 0.45f), juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        // The stub covers ±0.12 rad around the position where the target's total modulation now
        // points.
        const float at = angle (v + modNorm);
        juce::Path stub;
        stub.addCentredArc (centre.x, centre.y, laneR, laneR, 0.0f, at - 0.12f, at + 0.12f, true);
        // With lane 3.35, core = 2.45 and the halo is min (3.35, 4.45) = 3.35.
        const float core = juce::jlimit (1.0f, 3.0f, lane - kLaneGap);
        g.setColour (c.withAlpha ((juce::uint8) 0x5c));
        g.strokePath (stub, juce::PathStrokeType (std::min (lane, core + 2.0f), juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        g.setColour (c.withMultipliedAlpha (0.9f));
        g.strokePath (stub, juce::PathStrokeType (core, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        return;
    }

    const auto arc = rangeArc();
    // A lone 5 px lane gets a 3.5 px stroke. A stacked 3.35 px lane gets 2.45 px, leaving a gap to
    // its neighbour.
    const float stroke = std::max (1.0f, stackCount <= 1 ? lane - 1.5f : lane - kLaneGap);
    g.setColour (c.withMultipliedAlpha (0.28f));
    g.strokePath (arc, juce::PathStrokeType (lane, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    const auto startPoint = centre.getPointOnCircumference (laneR, start);
    const auto endPoint = centre.getPointOnCircumference (laneR, end);
    // The gradient runs straight from the arc's start point to its end point: from the nearly
    // opaque source colour to arcEnd.
    g.setGradientFill (juce::ColourGradient (c.withMultipliedAlpha (0.95f), startPoint, arcEnd, endPoint, false));
    g.strokePath (arc, juce::PathStrokeType (stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const auto dot = centre.getPointOnCircumference (laneR, angle (v + eff * u));
    // A lane of 5 gives 2.8, clamped to 2.5. A lane of 3.35 gives 1.975.
    const float dotR = juce::jlimit (1.2f, 2.5f, lane * 0.5f + 0.3f);
    g.setColour (liveDot);
    g.fillEllipse (dot.x - dotR, dot.y - dotR, 2.0f * dotR, 2.0f * dotR);
}
