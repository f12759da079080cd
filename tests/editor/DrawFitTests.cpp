// Draw-to-fit: strokes drawn on the display in draw mode, and the bands and folds they leave behind.
#include "editor/display/DrawFit.h"
#include "editor/EditorHarness.h"
#include "editor/display/EqDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using varneq::test::EditorHarness;
namespace em = varneq::eqmap;
using Stroke = std::vector<juce::Point<float>>;

namespace
{
// The display's plot in the editor: 1032 x 522, +/- 15 dB (the 12 dB range).
const em::Plot plot = em::Plot::forSize (1032.0f, 522.0f, 15.0f, -15.0f);
const float zeroY = plot.yOfDb (0.0);

// A stroke along y from x0 towards x1 (exclusive) every `step` px (negative: right to left).
Stroke line (float x0, float x1, float y, float step = 30.0f)
{
    Stroke s;
    for (float x = x0; step > 0.0f ? x < x1 : x > x1; x += step)
        s.push_back ({ x, y });
    return s;
}

Stroke operator+ (Stroke a, const Stroke& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// A loop from xMin = left that runs back `depth` px; late: its outer part leans right (it goes back
// along the line and forward over the top); early: the mirror (forward under, back over the top).
// `lift` moves it away from the line (negative: above).
Stroke lateLoop (float left, float depth, float lift = 0.0f)
{
    return { { left + depth, zeroY + lift }, { left, zeroY + lift - 5.0f }, { left + 10.0f, zeroY + lift - 60.0f },
             { left + depth + 20.0f, zeroY + lift - 60.0f } };
}
Stroke earlyLoop (float left, float depth, float lift = 0.0f)
{
    const float s = lift > 0.0f ? 1.0f : -1.0f;
    return { { left + depth - 20.0f, zeroY + lift }, { left + depth, zeroY + lift + 60.0f * s }, { left, zeroY + lift + 60.0f * s },
             { left + 10.0f, zeroY + lift + 5.0f * s }, { left + depth + 20.0f, zeroY + lift } };
}

struct Drawn
{
    EditorHarness h;
    EqDisplay& d = h.content().getDisplay();
    int finished = 0;

    Drawn()
    {
        d.onDrawFinished = [this, contentHandler = d.onDrawFinished]
        {
            ++finished;
            contentHandler();
        };
    }

    void draw (const Stroke& s)
    {
        drawWithoutRelease (s);
        h.release (d, s.back());
    }
    // Presses the DRAW button and draws the stroke, the pen still down.
    void drawWithoutRelease (const Stroke& s)
    {
        auto& button = h.findAs<juce::TextButton> ("draw");
        h.click (button);
        ASSERT_TRUE (d.isDrawMode());
        h.press (d, s.front());
        for (size_t i = 1; i < s.size(); ++i)
            h.drag (d, s[i]);
    }
    std::array<VarnEQProcessor::BandView, 20> views()
    {
        std::array<VarnEQProcessor::BandView, 20> v {};
        h.processor.getBandViews (v.data());
        return v;
    }
    std::vector<VarnEQProcessor::BandView> used()
    {
        std::vector<VarnEQProcessor::BandView> out;
        for (const auto& v : views())
            if (v.used)
                out.push_back (v);
        return out;
    }
    double responseAt (double f)
    {
        std::array<varneq::Band, 20> bands;
        const auto v = views();
        for (size_t i = 0; i < 20; ++i)
            bands[i] = em::toBand (v[i]);
        return varneq::magnitudeDbAt (f, bands.data(), 20);
    }
};
} // namespace

TEST (DrawFit, AStraightLineBecomesBellsThatHoldItsLevel)
{
    Drawn t;
    t.h.setParam ("b5_used", 1.0f); // replaced by the fit
    const float x0 = plot.xOfFreq (200.0), x1 = plot.xOfFreq (2000.0);
    t.draw (line (x0, x1, plot.yOfDb (6.0), 6.0f));

    EXPECT_FALSE (t.d.isDrawMode());
    EXPECT_EQ (t.finished, 1);
    EXPECT_FALSE (t.h.findAs<juce::TextButton> ("draw").getToggleState());
    EXPECT_EQ (t.d.getSelection().count(), 0);
    const auto bands = t.used();
    ASSERT_FALSE (bands.empty());
    for (const auto& b : bands)
    {
        EXPECT_EQ (b.shape, 0);
        EXPECT_FLOAT_EQ (b.time, 0.0f);
    }

    // Within 1 dB over the inner half of the drawn span (356 Hz .. 1.12 kHz); beyond the span, where
    // nothing was drawn, it falls steadily back to 0 dB (the widest bell, Q 0.3, still reaches a
    // little way past the ends).
    for (double f = 356.0; f <= 1125.0; f *= 1.05)
        EXPECT_NEAR (t.responseAt (f), 6.0, 1.0) << f << " Hz";
    for (double f = 150.0; f > 20.0; f /= 1.25)
        EXPECT_LT (t.responseAt (f / 1.25), t.responseAt (f)) << f << " Hz";
    for (double f = 2700.0; f < 20000.0; f *= 1.25)
        EXPECT_LT (t.responseAt (f * 1.25), t.responseAt (f)) << f << " Hz";
    EXPECT_NEAR (t.responseAt (20.0), 0.0, 1.0);
    EXPECT_NEAR (t.responseAt (20000.0), 0.0, 1.0);
}

TEST (DrawFit, LoopsBecomeFoldedBands)
{
    // Leads stop short of each loop (4 px would join them to it) but within 12 columns of it, so the
    // loops lie on a drawn line.
    const auto lead = line (100.0f, 341.0f, zeroY), shortLead = line (100.0f, 291.0f, zeroY), tail = line (540.0f, 800.0f, zeroY);
    // Each loop keeps the height it was drawn at: its band reaches the loop's point farthest from the
    // line it sits on (the 0 dB line here). The loops above rise 60 px from their base.
    const float loopTop = (float) plot.dbOfY (zeroY - 60.0f);
    // A flat loop drawn in empty space, 1.6 dB high: too low to show, so it gets 2 dB on its side.
    const Stroke flatLoop { { 440.0f, zeroY - 10.0f }, { 400.0f, zeroY - 12.0f }, { 405.0f, zeroY - 20.0f }, { 460.0f, zeroY - 20.0f } };
    const struct
    {
        const char* what;
        Stroke stroke;
        float centreX;   // the band's frequency, as x
        float timeMs;
        float gain;
    } cases[] {
        { "late loop back 60 px", lead + lateLoop (360.0f, 60.0f) + tail, 400.0f, 60.0f / 105.0f * 20.0f, loopTop },
        { "the same loop with the line far away", shortLead + lateLoop (360.0f, 60.0f) + tail, 400.0f, 60.0f / 105.0f * 20.0f, loopTop },
        { "early loop back 60 px", lead + earlyLoop (360.0f, 60.0f) + tail, 400.0f, -60.0f / 105.0f * 20.0f, loopTop },
        { "two loops 8 px apart: the deeper decides", shortLead + lateLoop (300.0f, 60.0f) + earlyLoop (388.0f, 80.0f) + tail,
          394.0f, -80.0f / 105.0f * 20.0f, loopTop },
        { "a loop alone above the line", lateLoop (400.0f, 40.0f, -100.0f), 430.0f, 40.0f / 105.0f * 20.0f,
          (float) plot.dbOfY (zeroY - 160.0f) },
        { "a loop alone below the line", earlyLoop (400.0f, 40.0f, 100.0f), 430.0f, -40.0f / 105.0f * 20.0f,
          (float) plot.dbOfY (zeroY + 160.0f) },
        { "a flat loop alone", flatLoop, 430.0f, 40.0f / 105.0f * 20.0f, 2.0f },
        { "a loop back past the whole range", shortLead + lateLoop (300.0f, 200.0f) + line (600.0f, 800.0f, zeroY), 410.0f, 20.0f,
          loopTop },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Drawn t;
        t.draw (c.stroke);
        const auto bands = t.used();
        ASSERT_EQ (bands.size(), 1u);
        EXPECT_NEAR (bands[0].freq, plot.freqOfX (c.centreX), plot.freqOfX (c.centreX) * 0.002);
        EXPECT_NEAR (bands[0].time, c.timeMs, 0.01f);
        EXPECT_EQ (bands[0].foldMode, 0);
        EXPECT_NEAR (bands[0].gain, c.gain, 0.25f);
        EXPECT_EQ (t.d.getSelection().count(), 0);
        EXPECT_EQ (t.finished, 1);
    }
}

TEST (DrawFit, WigglesAndTooShortStrokesMakeNoFold)
{
    {
        Drawn t;
        const float y = plot.yOfDb (6.0);
        t.draw (line (100.0f, 401.0f, y) + Stroke { { 388.0f, y - 4.0f } } + line (420.0f, 800.0f, y));
        ASSERT_FALSE (t.used().empty());
        for (const auto& b : t.used())
            EXPECT_FLOAT_EQ (b.time, 0.0f);
    }
    for (const auto& s : { Stroke { { 300.0f, 200.0f } }, Stroke { { 300.0f, 200.0f }, { 400.0f, 100.0f } } })
    {
        Drawn t;
        t.h.setParam ("b3_used", 1.0f);
        t.h.setParam ("b3_gain", 4.0f);
        t.draw (s);
        EXPECT_FALSE (t.d.isDrawMode());
        EXPECT_EQ (t.finished, 1);
        ASSERT_EQ (t.used().size(), 1u);
        EXPECT_FLOAT_EQ (t.used()[0].gain, 4.0f);
    }
}

TEST (DrawFit, RecordingKeepsPointsOnThePlotAndApart)
{
    Drawn t;
    t.d.setDrawMode (true);
    const struct { juce::Point<float> in; size_t count; juce::Point<float> stored; } steps[] {
        { { -500.0f, -500.0f }, 1, { plot.x0, plot.y0 } },
        { { plot.x0 + 2.0f, plot.y0 }, 1, { plot.x0, plot.y0 } },          // within 3 px
        { { 1e9f, 1e9f }, 2, { plot.x0 + plot.w, plot.y0 + plot.h } },
        { { NAN, 100.0f }, 2, { plot.x0 + plot.w, plot.y0 + plot.h } },
    };
    for (const auto& s : steps)
    {
        t.d.recordDraw (s.in);
        ASSERT_EQ (t.d.getDrawPoints().size(), s.count);
        EXPECT_EQ (t.d.getDrawPoints().back(), s.stored);
    }
}

TEST (DrawFit, OddStrokesGiveAtMost20FiniteBands)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> jitter (-40.0f, 40.0f);
    Stroke walk;
    float y = zeroY;
    for (int i = 0; i < 100000; ++i)
    {
        y = juce::jlimit (plot.y0, plot.y0 + plot.h, y + jitter (rng) * 0.1f);
        walk.push_back ({ plot.x0 + plot.w * (float) i / 100000.0f + jitter (rng) * 0.05f, y });
    }
    // 30 narrow loops 26 px apart (10 px between them, so none merge), each back 14 px.
    Stroke manyLoops = line (40.0f, 50.0f, zeroY);
    for (int i = 0; i < 30; ++i)
    {
        const float left = 60.0f + 26.0f * (float) i;
        manyLoops = manyLoops + Stroke { { left + 14.0f, zeroY }, { left, zeroY - 5.0f }, { left + 2.0f, zeroY - 40.0f },
                                         { left + 16.0f, zeroY - 40.0f } };
    }
    Stroke vertical;
    for (float v = plot.y0; v < plot.y0 + plot.h; v += 5.0f)
        vertical.push_back ({ 500.0f, v });
    Stroke onlyLoops = lateLoop (200.0f, 50.0f) + lateLoop (500.0f, 30.0f) + lateLoop (800.0f, 90.0f);

    const struct { const char* what; Stroke stroke; int loops; } cases[] {
        { "100k-point random walk", walk, -1 },
        { "30 loops", manyLoops, 30 },
        { "vertical", vertical, 0 },
        { "only loops", onlyLoops, 3 },
        { "right to left", line (900.0f, 100.0f, plot.yOfDb (-6.0), -20.0f), 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto fit = varneq::drawfit::fitStroke (c.stroke, plot);
        EXPECT_TRUE (fit.replacesBands);
        EXPECT_LE (fit.bands.size(), 20u);
        if (c.loops >= 0)
        {
            EXPECT_EQ ((int) fit.loops.size(), c.loops);
        }
        for (const auto& b : fit.bands)
        {
            EXPECT_TRUE (std::isfinite (b.gain) && std::abs (b.gain) <= 30.0);
            EXPECT_TRUE (b.freq >= 20.0 && b.freq <= 20000.0);
            EXPECT_TRUE (b.q >= 0.3 && b.q <= 6.0);
        }
    }

    // Through the display: only the first 20 loops become folded bands.
    Drawn t;
    t.draw (manyLoops);
    const auto bands = t.used();
    EXPECT_EQ (bands.size(), 20u);
    for (const auto& b : bands)
        EXPECT_NEAR (b.time, 14.0f / 105.0f * 20.0f, 0.01f);
}

//==================================================================================================
// Strokes drawn on the display as it is laid out, in its own plot.
namespace
{
// A pen stroke along `level` dB from f0 to f1 every 4 px; `landing` and `lifting` dB put its first
// and last two points off the line, as a hand lands and lifts the pen.
Stroke penLine (const em::Plot& p, double f0, double f1, double level, double landing = 0.0, double lifting = 0.0)
{
    Stroke s;
    const float x0 = p.xOfFreq (f0), x1 = p.xOfFreq (f1);
    s.push_back ({ x0, p.yOfDb (level + landing) });
    s.push_back ({ x0 + 4.0f, p.yOfDb (level + landing * 0.5) });
    for (float x = x0 + 8.0f; x < x1 - 8.0f; x += 4.0f)
        s.push_back ({ x, p.yOfDb (level) });
    s.push_back ({ x1 - 4.0f, p.yOfDb (level + lifting * 0.5) });
    s.push_back ({ x1, p.yOfDb (level + lifting) });
    return s;
}

// A round loop of radius 30 px drawn on a line at `level` dB, rising (or falling) to `reach` dB at its
// far side, then back to the line: a pen that draws the curve of a folded band.
Stroke loopOnLine (const em::Plot& p, double level, double reach, double centre, bool lineAfter = true)
{
    Stroke s;
    const float xc = p.xOfFreq (centre), yl = p.yOfDb (level), yr = p.yOfDb (reach);
    for (float x = p.xOfFreq (80.0); x < xc; x += 4.0f)
        s.push_back ({ x, yl });
    for (int i = 0; i <= 36; ++i)
    {
        const float a = juce::MathConstants<float>::twoPi * (float) i / 36.0f;
        s.push_back ({ xc + 30.0f * std::sin (a), yl + (yr - yl) * 0.5f * (1.0f - std::cos (a)) });
    }
    if (lineAfter)
        for (float x = xc + 4.0f; x < p.xOfFreq (12000.0); x += 4.0f)
            s.push_back ({ x, yl });
    return s;
}
} // namespace

TEST (DrawFit, StrokesLeaveNoBandTheyDidNotDraw)
{
    const struct
    {
        const char* what;
        double level, landing, lifting;
    } cases[] = {
        { "a straight line at 0 dB", 0.0, 0.0, 0.0 },
        { "a line at 0 dB whose pen lands 2 dB high", 0.0, 2.0, 0.0 },
        { "a line at +6 dB whose pen lands 2 dB low and lifts off 1.5 dB high", 6.0, -2.0, 1.5 },
        { "a line at +6 dB whose pen lands 1.5 dB high", 6.0, 1.5, 0.0 },
        { "a line at -4 dB whose pen lands 2 dB high and lifts off 2 dB low", -4.0, 2.0, -2.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Drawn t;
        const auto p = t.d.plot();
        t.draw (penLine (p, 60.0, 3000.0, c.level, c.landing, c.lifting));
        EXPECT_EQ (t.finished, 1);
        const auto bands = t.used();
        if (c.level == 0.0)
        {
            EXPECT_TRUE (bands.empty()) << bands.size() << " bands";
            continue;
        }
        // Bells of the line's own sign only: no correction of the opposite sign where the pen landed.
        ASSERT_FALSE (bands.empty());
        EXPECT_LE (bands.size(), 4u);
        for (const auto& b : bands)
            EXPECT_GT (b.gain * c.level, 0.0) << b.freq << " Hz, " << b.gain << " dB, Q " << b.q;
        for (double f = 150.0; f <= 1200.0; f *= 1.1)
            EXPECT_NEAR (t.responseAt (f), c.level, 1.0) << f << " Hz";
    }
}

TEST (DrawFit, ALoopKeepsTheHeightItWasDrawnAt)
{
    const struct
    {
        const char* what;
        double level, reach;
        bool lineAfter;
    } cases[] = {
        { "a loop up to +6 dB on the 0 dB line", 0.0, 6.0, true },
        { "a loop up to +9 dB on a line at +3 dB", 3.0, 9.0, true },
        { "a loop down to -6 dB from the 0 dB line", 0.0, -6.0, true },
        { "a loop up to +6 dB where the stroke ends", 0.0, 6.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Drawn t;
        const auto p = t.d.plot();
        const double centre = 1000.0;
        t.draw (loopOnLine (p, c.level, c.reach, centre, c.lineAfter));

        const VarnEQProcessor::BandView* folded = nullptr;
        const auto bands = t.used();
        for (const auto& b : bands)
            if (std::abs (b.time) > 0.01f)
            {
                ASSERT_EQ (folded, nullptr) << "a second folded band";
                folded = &b;
            }
        ASSERT_NE (folded, nullptr);
        EXPECT_NEAR (std::log2 (folded->freq / centre), 0.0, 0.1);
        // The curve reaches the loop's height where it was drawn, and the line stays where it was.
        EXPECT_NEAR (t.responseAt (centre), c.reach, 1.0);
        EXPECT_NEAR (t.responseAt (150.0), c.level, 1.0);
        if (c.lineAfter)
            EXPECT_NEAR (t.responseAt (8000.0), c.level, 1.0);
    }
}

TEST (DrawFit, WhileAStrokeIsDrawnTheDisplayShowsWhatItsReleaseMakes)
{
    Drawn t;
    t.h.setParam ("b3_used", 1.0f);
    t.h.setParam ("b3_freq", 5000.0f);
    t.h.setParam ("b3_gain", 9.0f);
    const auto p = t.d.plot();
    const auto stroke = loopOnLine (p, 0.0, 6.0, 700.0, false) + penLine (p, 1500.0, 3000.0, -3.0);

    // Before the stroke gives anything to fit, nothing is previewed.
    t.drawWithoutRelease ({ stroke.front() });
    t.d.tick();
    EXPECT_FALSE (t.d.drawPreviewReplaces());
    EXPECT_TRUE (t.d.getDrawPreview().empty());
    t.h.release (t.d, stroke.front());
    EXPECT_TRUE (t.used().size() == 1 && t.used()[0].gain == 9.0f); // a click changes nothing

    t.drawWithoutRelease (stroke);
    t.d.tick();
    ASSERT_TRUE (t.d.drawPreviewReplaces());
    const auto preview = t.d.getDrawPreview();
    ASSERT_GE (preview.size(), 2u);

    // The fitted curve is drawn, bright, where the release will put it; the curve of the bands in
    // use (its +9 dB bump at 5 kHz, which the stroke does not keep) only faintly.
    std::array<varneq::Band, 20> planned {};
    for (size_t i = 0; i < preview.size(); ++i)
    {
        planned[i].active = true;
        planned[i].freq = preview[i].freq;
        planned[i].gain = preview[i].gain;
        planned[i].q = preview[i].q;
    }
    const auto image = t.d.createComponentSnapshot (t.d.getLocalBounds(), true, 1.0f);
    const auto curve = t.h.content().getSkin().curve;
    const auto brightNear = [&] (float x, float y)
    {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                const auto c = image.getPixelAt ((int) x + dx, (int) y + dy);
                if (std::abs (c.getRed() - curve.getRed()) + std::abs (c.getGreen() - curve.getGreen())
                        + std::abs (c.getBlue() - curve.getBlue()) < 45)
                    return true;
            }
        return false;
    };
    for (const double f : { 5000.0, 12000.0 })
    {
        SCOPED_TRACE (f);
        EXPECT_TRUE (brightNear (p.xOfFreq (f), p.yOfDb (varneq::magnitudeDbAt (f, planned.data(), 20))));
    }
    ASSERT_GT (t.responseAt (5000.0), 8.0);
    EXPECT_FALSE (brightNear (p.xOfFreq (5000.0), p.yOfDb (t.responseAt (5000.0))));

    // The release makes exactly the previewed bands, slot by slot.
    t.h.release (t.d, stroke.back());
    const auto made = t.used();
    ASSERT_EQ (made.size(), preview.size());
    for (size_t i = 0; i < made.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_NEAR (made[i].freq, preview[i].freq, preview[i].freq * 0.001);
        EXPECT_NEAR (made[i].gain, preview[i].gain, 0.01);
        EXPECT_NEAR (made[i].q, preview[i].q, 0.01);
        EXPECT_NEAR (made[i].time, preview[i].timeMs, 0.01);
    }
    EXPECT_TRUE (std::any_of (made.begin(), made.end(), [] (const auto& b) { return std::abs (b.time) > 0.01f; }));
}
