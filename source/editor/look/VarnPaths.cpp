/*
 * Builds the editor's vector outlines: a rectangle with superellipse corners taken from a
 * precomputed table, small icons of the band shapes, a four-pointed sparkle, and a logo parsed
 * from an SVG path string. The corner table and the logo are function-local statics, built on
 * first use and shared by every later call. Each builder returns a new path in the caller's
 * coordinates.
 */
#include "editor/look/VarnPaths.h"

#include "params/Parameters.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace
{
// Points of a quarter superellipse of exponent 5: (sin(k * 9 deg)^0.4, cos(k * 9 deg)^0.4), k = 0..10.
struct CornerTable
{
    // a[k] is sin^0.4 and b[k] is cos^0.4 at k * 9 degrees, so a runs from 0 to 1 and b from 1 to
    // 0 across a quarter turn; each pair lies on the superellipse, since (sin^0.4)^5 + (cos^0.4)^5
    // = sin^2 + cos^2 = 1.
    float a[11], b[11];

    CornerTable()
    {
        for (int k = 0; k <= 10; ++k)
        {
            const double angle = juce::degreesToRadians (9.0 * k);
            // std::abs keeps pow's base non-negative, because a negative base with a fractional
            // exponent gives NaN.
            a[k] = (float) std::pow (std::abs (std::sin (angle)), 0.4);
            b[k] = (float) std::pow (std::abs (std::cos (angle)), 0.4);
        }
    }
};

const CornerTable& corners()
{
    // The table is built on the first call only; C++ makes this static initialisation thread-safe.
    static const CornerTable table;
    return table;
}

// The mark: a shield cut by a V from below, drawn on a 24 x 24 grid.
constexpr const char* kLogoSvgPath = "M12 0 L23 5 L21 16 L12 24 L12 13 L7 9 L7 17 L3 13 L1 5 Z";
} // namespace

juce::Path varnSquircle (juce::Rectangle<float> r, float radius)
{
    const auto& t = corners();
    // The radius is clamped to zero up to half the smaller side, e.g. a 100 x 40 box with radius
    // 30 gets q = 20, which turns the short sides into full round ends.
    const float q = juce::jmax (0.0f, juce::jmin (radius, r.getWidth() * 0.5f, r.getHeight() * 0.5f));
    juce::Path p;
    // The path starts where the top edge meets the top-right corner; that is the point for k = 0
    // (a = 0, b = 1), so the first corner loop begins at k = 1.
    p.startNewSubPath (r.getRight() - q, r.getY());

    const float left = r.getX() + q, right = r.getRight() - q, top = r.getY() + q, bottom = r.getBottom() - q;
    for (int k = 1; k <= 10; ++k) // top right, from the top edge down to the right edge
        p.lineTo (right + q * t.a[k], top - q * t.b[k]);
    // Each corner ends on its side edge and the next begins on the same side, so each straight
    // edge is the lineTo from one corner's last point to the next corner's first.
    for (int k = 0; k <= 10; ++k) // bottom right
        p.lineTo (right + q * t.b[k], bottom + q * t.a[k]);
    for (int k = 0; k <= 10; ++k) // bottom left
        p.lineTo (left - q * t.a[k], bottom + q * t.b[k]);
    for (int k = 0; k <= 10; ++k) // top left
        p.lineTo (left - q * t.b[k], top - q * t.a[k]);
    // Closing draws the top edge back to the start point.
    p.closeSubPath();
    return p;
}

juce::Path varnShapeMiniPath (int shape, juce::Rectangle<float> r)
{
    namespace vp = varneq::params;
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    // yb is the baseline at 70% of the height and xm is the horizontal middle; the icons rise from
    // the baseline towards r's top.
    const float yb = y + 0.7f * h, xm = x + 0.5f * w;
    juce::Path p;

    auto polyline = [&p] (std::initializer_list<juce::Point<float>> points)
    {
        bool first = true;
        for (auto pt : points)
        {
            if (first)
                p.startNewSubPath (pt);
            else
                p.lineTo (pt);
            first = false;
        }
    };

    switch (shape)
    {
        case vp::brownian:
        {
            // Fixed vertical offsets for nine evenly spaced points, scaled by 0.75 h; negative
            // values go up, because y grows downward.
            const float d[] = { 0.0f, -0.3f, 0.1f, -0.55f, -0.1f, -0.6f, 0.05f, -0.25f, 0.0f };
            for (int k = 0; k <= 8; ++k)
            {
                const juce::Point<float> pt (x + (float) k * w / 8.0f, yb + 0.75f * h * d[k]);
                if (k == 0)
                    p.startNewSubPath (pt);
                else
                    p.lineTo (pt);
            }
            return p;
        }
        case vp::runawayRes:
            // A flat baseline with a narrow spike, 0.2 w wide, that reaches r's top at the middle.
            polyline ({ { x, yb }, { xm - 0.1f * w, yb }, { xm, y }, { xm + 0.1f * w, yb }, { x + w, yb } });
            return p;
        case vp::lowCut:
            polyline ({ { x, y + h }, { x + 0.45f * w, y + 0.25f * h }, { x + w, y + 0.25f * h } });
            return p;
        case vp::highCut:
            polyline ({ { x, y + 0.25f * h }, { x + 0.55f * w, y + 0.25f * h }, { x + w, y + h } });
            return p;
        case vp::notch:
        {
            const float yt = y + 0.3f * h;
            polyline ({ { x, yt }, { xm - 0.16f * w, yt }, { xm, y + h }, { xm + 0.16f * w, yt }, { x + w, yt } });
            return p;
        }
        default:
            break;
    }

    // f gives the height of the sampled shapes: 0 lies on the baseline and 1 reaches 0.7 h above
    // it, which is r's top.
    auto f = [shape] (float u) -> float
    {
        switch (shape)
        {
            case vp::flatBell: return std::exp (-std::pow (u, 4.0f) / 2.0f);
            case vp::ripple: return std::exp (-(u / 2.0f) * (u / 2.0f) / 2.0f) * std::cos (6.6f * u);
            case vp::lowShelf: return (1.0f - std::tanh (1.2f * u)) / 2.0f;
            case vp::highShelf: return (1.0f + std::tanh (1.2f * u)) / 2.0f;
            case vp::tilt: return std::tanh (1.2f * u);
            default: return std::exp (-u * u / 2.0f); // Bell, and any unknown shape
        }
    };

    for (int i = 0; i <= 24; ++i)
    {
        // u runs from -4 to 4 in steps of 1/3 over 25 samples: i = 0 gives -4, i = 12 gives 0 at
        // the middle, i = 24 gives 4.
        const float u = (float) i / 3.0f - 4.0f;
        const juce::Point<float> pt (x + (float) i * w / 24.0f, yb - 0.7f * h * f (u));
        if (i == 0)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
    }
    return p;
}

juce::Path varnSparklePath (float cx, float cy, float r)
{
    // The control points sit only 0.18 r from the centre, pinching the sides inward so that the
    // four tips stay sharp.
    const float d = 0.18f * r;
    juce::Path p;
    p.startNewSubPath (cx, cy - r);
    p.quadraticTo (cx + d, cy - d, cx + r, cy);
    p.quadraticTo (cx + d, cy + d, cx, cy + r);
    p.quadraticTo (cx - d, cy + d, cx - r, cy);
    p.quadraticTo (cx - d, cy - d, cx, cy - r);
    p.closeSubPath();
    return p;
}

const juce::Path& braskLogo()
{
    // Parsed once on the first call and shared by every later caller.
    static const juce::Path logo = juce::Drawable::parseSVGPath (kLogoSvgPath);
    return logo;
}
