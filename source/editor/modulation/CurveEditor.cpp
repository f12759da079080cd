/*
 * Edits the custom curve of one LFO as a list of points sorted by x, each with x and y in 0..1 and
 * a bend for the segment that follows it. loadFor reads the LFO's stored text, first seeding it
 * from the current wave when the LFO is not yet custom. Each later edit goes through
 * renderAndPush, which samples the curve into the LFO's table, marks the LFO custom and saves the
 * points as text to the processor's state. Presses pick a point to drag or a segment to bend, a
 * double-click adds a point, and a right-click or ctrl-click removes one. paint draws the curve
 * with the same evaluate that fills the table.
 */
#include "editor/modulation/CurveEditor.h"

#include "editor/look/VarnColours.h"
#include "editor/look/VarnFonts.h"
#include "editor/look/VarnLNF.h"

#include <algorithm>
#include <cmath>

namespace
{
// The plot keeps 12 px at the left and right (plotArea uses 2 * kLeft), 32 px at the top for the
// title row and 12 px at the bottom; the 24 and 44 used throughout are kLeft + kLeft and kTop +
// kBottom.
constexpr float kLeft = 12.0f, kTop = 32.0f, kBottom = 12.0f;
constexpr int kMaxEntriesScanned = 4096; // a stored text longer than this is not read further

bool parseNumber (const juce::String& token, float& out)
{
    const auto t = token.trim();
    // Only digits, signs, dots and exponent letters are allowed, with at least one digit, so "abc"
    // and "." are refused.
    if (t.isEmpty() || ! t.containsOnly ("0123456789.-+eE") || ! t.containsAnyOf ("0123456789"))
        return false;
    const double v = t.getDoubleValue();
    // Values that parse to infinity or NaN are refused.
    if (! std::isfinite (v))
        return false;
    out = (float) v;
    return true;
}

// Raises the segment's progress t to 2^(3 * curve): curve 0 is a straight line, 1 gives t^8 and -1
// gives t^(1/8). E.g. at t = 0.5 with curve 1 the value has moved only about 0.4% of the way from
// a.y to b.y. A segment of near-zero width returns b.y instead of dividing by its width.
float segmentValue (const CurveEditor::Pt& a, const CurveEditor::Pt& b, float x)
{
    const float w = b.x - a.x;
    if (w < 0.00001f)
        return b.y;
    const float t = juce::jlimit (0.0f, 1.0f, (x - a.x) / w);
    const float exponent = std::pow (2.0f, 3.0f * juce::jlimit (-1.0f, 1.0f, a.curve));
    return a.y + (b.y - a.y) * std::pow (t, exponent);
}
} // namespace

CurveEditor::CurveEditor (VarnEQProcessor& p, const varncolours::Skin& s) : processor (p), skin (s)
{
    setComponentID ("curveEditor");
    closeButton.setComponentID ("curveClose");
    closeButton.getProperties().set ("danger", true);
    closeButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Closing only hides the editor; the editor itself is kept.
    closeButton.onClick = [this] { setVisible (false); };
    snapButton.setComponentID ("curveSnap");
    snapButton.setClickingTogglesState (true);
    snapButton.setColour (juce::TextButton::buttonOnColourId, skin.accentA.withAlpha ((juce::uint8) 0x59));
    // The snap button starts on, and each click copies its state into snap.
    snapButton.setToggleState (true, juce::dontSendNotification);
    snapButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    snapButton.onClick = [this] { snap = snapButton.getToggleState(); };
    addAndMakeVisible (closeButton);
    addAndMakeVisible (snapButton);
    // These points stand until loadFor reads an LFO.
    points = defaultPoints();
    setSize (460, 260);
}

CurveEditor::~CurveEditor() = default;

//==================================================================================================
std::vector<CurveEditor::Pt> CurveEditor::defaultPoints() { return { { 0.0f, 0.5f, 0.0f }, { 0.25f, 1.0f, 0.0f }, { 0.75f, 0.0f, 0.0f }, { 1.0f, 0.5f, 0.0f } }; }

std::vector<CurveEditor::Pt> CurveEditor::seedPoints (int wave)
{
    // A square is two flat runs joined by a step 0.01 wide at the middle.
    if (wave == varneq::GrandLfo::square)
        return { { 0.0f, 1.0f, 0.0f }, { 0.495f, 1.0f, 0.0f }, { 0.505f, 0.0f, 0.0f }, { 1.0f, 0.0f, 0.0f } };
    std::vector<Pt> pts;
    // Other waves are sampled at nine points, x = 0, 1/8, ..., 1. E.g. the triangle gives 0 at x =
    // 0 and 1 at x = 0.5, and the sine (also used for any other wave) gives 1 at x = 0.25.
    for (int i = 0; i <= 8; ++i)
    {
        const float x = (float) i / 8.0f;
        float y;
        switch (wave)
        {
            case varneq::GrandLfo::triangle: y = (1.0f - 4.0f * std::abs (x - 0.5f)) * 0.5f + 0.5f; break;
            case varneq::GrandLfo::sawUp: y = x; break;
            case varneq::GrandLfo::sawDown: y = 1.0f - x; break;
            default: y = 0.5f + 0.5f * std::sin (juce::MathConstants<float>::twoPi * x); break;
        }
        pts.push_back ({ x, juce::jlimit (0.0f, 1.0f, y), 0.0f });
    }
    return pts;
}

juce::String CurveEditor::pointsToText (const std::vector<Pt>& pts)
{
    juce::StringArray parts;
    for (const auto& p : pts)
        parts.add (juce::String (p.x, 4) + "," + juce::String (p.y, 4) + "," + juce::String (p.curve, 3));
    return parts.joinIntoString (";");
}

std::vector<CurveEditor::Pt> CurveEditor::parsePoints (const juce::String& text)
{
    std::vector<Pt> pts;
    int scanned = 0;
    // The loop walks the characters up to each ';' rather than splitting the whole text, and it
    // counts every entry, valid or not, so it stops after kMaxEntriesScanned entries.
    for (auto entry = text.getCharPointer(); ! entry.isEmpty() && scanned < kMaxEntriesScanned; ++scanned)
    {
        auto end = entry;
        while (! end.isEmpty() && *end != ';')
            ++end;
        const auto fields = juce::StringArray::fromTokens (juce::String (entry, end), ",", {});
        Pt p;
        // An entry needs two numbers to count; a missing or unreadable third field gives a curve
        // of 0.
        if (fields.size() >= 2 && parseNumber (fields[0], p.x) && parseNumber (fields[1], p.y))
        {
            p.x = juce::jlimit (0.0f, 1.0f, p.x);
            p.y = juce::jlimit (0.0f, 1.0f, p.y);
            float c = 0.0f;
            p.curve = fields.size() >= 3 && parseNumber (fields[2], c) ? juce::jlimit (-1.0f, 1.0f, c) : 0.0f;
            pts.push_back (p);
        }
        entry = end;
        if (! entry.isEmpty())
            ++entry;
    }

    // The stable sort keeps text order among equal x, and unique keeps the first of each run, e.g.
    // "0.5,0.2;0.5,0.9" keeps y = 0.2. Past kMaxPoints the points with the highest x are dropped,
    // and fewer than two points, as with empty text, fall back to the defaults.
    std::stable_sort (pts.begin(), pts.end(), [] (const Pt& a, const Pt& b) { return a.x < b.x; });
    pts.erase (std::unique (pts.begin(), pts.end(), [] (const Pt& a, const Pt& b) { return a.x == b.x; }), pts.end());
    if ((int) pts.size() > kMaxPoints)
        pts.resize ((size_t) kMaxPoints);
    if (pts.size() < 2)
        return defaultPoints();
    return pts;
}

float CurveEditor::evaluate (const std::vector<Pt>& pts, float x)
{
    if (pts.empty())
        return 0.5f;
    float y;
    // A single point gives a flat line, and x outside the first and last points holds the end
    // values.
    if (pts.size() < 2 || x <= pts.front().x)
        y = pts.front().y;
    else if (x >= pts.back().x)
        y = pts.back().y;
    else
    {
        size_t i = 0;
        // Advances to the segment whose right point is at or past x, stopping at the last segment.
        while (i + 2 < pts.size() && x > pts[i + 1].x)
            ++i;
        y = segmentValue (pts[i], pts[i + 1], x);
    }
    return juce::jlimit (0.0f, 1.0f, y);
}

//==================================================================================================
void CurveEditor::loadFor (int lfo)
{
    // A non-custom LFO is seeded from its wave and pushed, which makes it custom; the points are
    // then read back from the stored text, so the editor shows exactly what was saved.
    lfoIndex = juce::jlimit (0, varneq::mod::kNumLfos - 1, lfo);
    auto& l = processor.getGrandLfo (lfoIndex);
    if (l.wave.load() != varneq::GrandLfo::custom)
    {
        points = seedPoints (l.wave.load());
        savePoints();
        renderAndPush();
    }
    points = parsePoints (l.pts);
    repaint();
}

void CurveEditor::renderAndPush()
{
    auto& l = processor.getGrandLfo (lfoIndex);
    // Entry i is played at phase i / 64, so the curve is sampled there.
    for (int i = 0; i < varneq::GrandLfo::kTableSize; ++i)
        l.table[(size_t) i].store (evaluate (points, (float) i / (float) varneq::GrandLfo::kTableSize));
    // The wave becomes custom only after every table entry holds the new curve.
    l.wave.store (varneq::GrandLfo::custom);
    processor.writeGrandToState (nullptr);
    savePoints();
    repaint();
}

void CurveEditor::savePoints()
{
    processor.getGrandLfo (lfoIndex).pts = pointsToText (points);
    processor.writeGrandToState (nullptr);
}

//==================================================================================================
juce::Rectangle<float> CurveEditor::plotArea() const noexcept
{
    // The plot shrinks to zero size rather than going negative in a very small editor.
    return { kLeft, kTop, juce::jmax (0.0f, (float) getWidth() - 2.0f * kLeft), juce::jmax (0.0f, (float) getHeight() - kTop - kBottom) };
}

juce::Point<float> CurveEditor::toScreen (Pt p) const noexcept
{
    const float W = (float) getWidth(), H = (float) getHeight();
    // y is flipped so that 1 is at the top. E.g. at 460 x 260, the point (0.5, 0.5) maps to (12 +
    // 218, 32 + 108) = (230, 140).
    return { kLeft + p.x * (W - 24.0f), kTop + (1.0f - p.y) * (H - 44.0f) };
}

int CurveEditor::hitPoint (juce::Point<float> pos) const
{
    // The lowest-index point within kHitRadius wins.
    for (size_t i = 0; i < points.size(); ++i)
        if (toScreen (points[i]).getDistanceFrom (pos) <= kHitRadius)
            return (int) i;
    return -1;
}

void CurveEditor::mouseDown (const juce::MouseEvent& e)
{
    pressPos = e.position;
    dragIndex = bendIndex = -1;
    const int hit = hitPoint (e.position);
    if (hit >= 0 && (e.mods.isPopupMenu() || e.mods.isCtrlDown()))
    {
        // The end points cannot be deleted, so at least two points always remain.
        if (hit != 0 && hit != (int) points.size() - 1)
        {
            points.erase (points.begin() + hit);
            renderAndPush();
        }
        return;
    }
    if (hit >= 0)
    {
        dragIndex = hit;
        return;
    }
    // A bend starts only within 6 px of the plot and within 14 px, vertically, of the curve at
    // that x.
    if (points.size() < 2 || ! plotArea().expanded (6.0f).contains (e.position))
        return;
    const float W = (float) getWidth(), H = (float) getHeight();
    const float x = juce::jlimit (0.0f, 1.0f, (e.position.x - kLeft) / juce::jmax (1.0f, W - 24.0f));
    const float curveY = kTop + (1.0f - evaluate (points, x)) * (H - 44.0f);
    if (std::abs (curveY - e.position.y) > 14.0f)
        return;
    // Same segment search as in evaluate; the segment's left point holds the curve that shapes it.
    size_t i = 0;
    while (i + 2 < points.size() && x > points[i + 1].x)
        ++i;
    bendIndex = (int) i;
    bendStart = points[i].curve;
}

void CurveEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (bendIndex >= 0 && bendIndex < (int) points.size())
    {
        // Each pixel dragged upward adds 0.012 to the bend, e.g. 50 px up adds 0.6, clamped to
        // -1..1.
        points[(size_t) bendIndex].curve = juce::jlimit (-1.0f, 1.0f, bendStart + (pressPos.y - e.position.y) * 0.012f);
        renderAndPush();
        return;
    }
    if (dragIndex < 0 || dragIndex >= (int) points.size())
        return;

    const float W = (float) getWidth(), H = (float) getHeight();
    float x = juce::jlimit (0.0f, 1.0f, (e.position.x - kLeft) / juce::jmax (1.0f, W - 24.0f));
    // Inverse of toScreen: the plot's bottom (y = H - 12) gives 0 and its top (y = 32) gives 1.
    float y = juce::jlimit (0.0f, 1.0f, (H - kBottom - e.position.y) / juce::jmax (1.0f, H - 44.0f));
    if (snap)
    {
        // Snapping uses steps of 1/16 in x and 1/8 in y, matching paint's 16 columns and 8 rows.
        x = std::round (x * 16.0f) / 16.0f;
        y = std::round (y * 8.0f) / 8.0f;
    }
    const auto last = (int) points.size() - 1;
    // The end points stay pinned at x = 0 and x = 1, so the curve covers the whole cycle.
    if (dragIndex == 0)
        x = 0.0f;
    else if (dragIndex == last)
        x = 1.0f;
    else
    {
        const float prev = points[(size_t) dragIndex - 1].x, next = points[(size_t) dragIndex + 1].x;
        // The 0.01 gap keeps each point strictly between its neighbours, so the points stay sorted
        // by x.
        const float lo = prev + 0.01f, hi = next - 0.01f;
        // Neighbours closer than 0.02 leave no room on either side; the point sits between them.
        x = lo <= hi ? juce::jlimit (lo, hi, x) : 0.5f * (prev + next);
    }
    points[(size_t) dragIndex].x = x;
    points[(size_t) dragIndex].y = y;
    renderAndPush();
}

void CurveEditor::mouseUp (const juce::MouseEvent&) { dragIndex = bendIndex = -1; }

void CurveEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! plotArea().contains (e.position) || hitPoint (e.position) >= 0)
        return;
    const float W = (float) getWidth(), H = (float) getHeight();
    Pt p { juce::jlimit (0.0f, 1.0f, (e.position.x - kLeft) / juce::jmax (1.0f, W - 24.0f)),
           juce::jlimit (0.0f, 1.0f, (H - kBottom - e.position.y) / juce::jmax (1.0f, H - 44.0f)), 0.0f };
    if (snap)
    {
        p.x = std::round (p.x * 16.0f) / 16.0f;
        p.y = std::round (p.y * 8.0f) / 8.0f;
    }
    // The point is inserted before the first point with x >= the new x, which keeps the list
    // sorted.
    auto at = std::find_if (points.begin(), points.end(), [&] (const Pt& q) { return q.x >= p.x; });
    points.insert (at, p);
    // Clears any grab made by the preceding press, since the insert shifts the indices.
    dragIndex = bendIndex = -1;
    renderAndPush();
}

//==================================================================================================
void CurveEditor::resized()
{
    const int W = getWidth();
    // The buttons share the title row: close sits at the right edge, and snap sits to its left.
    closeButton.setBounds (W - 28, 7, 22, 19);
    snapButton.setBounds (W - 92, 7, 58, 19);
}

void CurveEditor::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    g.setColour (skin.header);
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 9.0f);
    g.setColour (skin.gridLine);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, W - 1.0f), juce::jmax (0.0f, H - 1.0f), 9.0f, 1.0f);

    // The title, then the gesture hints in smaller type in what is left before the buttons.
    const auto title = "LFO " + juce::String (lfoIndex + 1) + " CURVE";
    const auto titleFont = varnfonts::bold (14.0f);
    const int titleWidth = juce::roundToInt (titleFont.getStringWidthFloat (title)) + 2;
    g.setFont (titleFont);
    g.setColour (skin.textMid);
    g.drawText (title, juce::Rectangle<int> (12, 7, titleWidth, 19), juce::Justification::centredLeft, false);
    g.setFont (VarnLNF::mediumFor (*this, 11.0f));
    g.setColour (skin.textDim);
    // The hints run from 12 px after the title to 8 px before the snap button (at W - 92), and
    // they may be squeezed to 80% of their width.
    g.drawFittedText ("dbl-click = add   right-click = delete   drag line = shape",
                      juce::Rectangle<int> (12 + titleWidth + 12, 7, juce::jmax (0, getWidth() - 92 - 8 - (24 + titleWidth)), 19),
                      juce::Justification::centredLeft, 1, 0.8f);

    const auto plot = plotArea();
    g.setColour (skin.bg);
    g.fillRoundedRectangle (plot, 5.0f);
    for (int i = 1; i < 16; ++i)
    {
        // The middle column and row are drawn brighter than the other grid lines.
        g.setColour (skin.gridLine.withAlpha ((juce::uint8) (i == 8 ? 0xcc : 0x59)));
        const float x = plot.getX() + plot.getWidth() * (float) i / 16.0f;
        g.fillRect (x - 0.5f, plot.getY(), 1.0f, plot.getHeight());
    }
    for (int j = 1; j < 8; ++j)
    {
        g.setColour (skin.gridLine.withAlpha ((juce::uint8) (j == 4 ? 0xcc : 0x59)));
        const float y = plot.getY() + plot.getHeight() * (float) j / 8.0f;
        g.fillRect (plot.getX(), y - 0.5f, plot.getWidth(), 1.0f);
    }

    juce::Path curve;
    // The curve is drawn from 161 samples of evaluate, the same function that fills the table.
    for (int i = 0; i <= 160; ++i)
    {
        const float x = (float) i / 160.0f;
        const auto p = toScreen ({ x, evaluate (points, x), 0.0f });
        if (i == 0)
            curve.startNewSubPath (p);
        else
            curve.lineTo (p);
    }
    // The fill closes down along y = 0 to shade the area under the curve.
    auto fill = curve;
    fill.lineTo (toScreen ({ 1.0f, 0.0f, 0.0f }));
    fill.lineTo (toScreen ({ 0.0f, 0.0f, 0.0f }));
    fill.closeSubPath();
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    g.fillPath (fill);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
    g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    for (const auto& pt : points)
    {
        const auto c = toScreen (pt);
        g.setColour (skin.bg);
        // An 11 px disc in the background colour behind each 10 px white dot gives the dot a dark
        // rim.
        g.fillEllipse (c.x - 5.5f, c.y - 5.5f, 11.0f, 11.0f);
        g.setColour (juce::Colours::white);
        g.fillEllipse (c.x - 5.0f, c.y - 5.0f, 10.0f, 10.0f);
    }
}
