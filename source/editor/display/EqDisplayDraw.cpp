// Draw mode of the curve display: recording a freehand stroke and replacing the bands by its fit.
#include "editor/display/DrawFit.h"
#include "editor/display/EqDisplay.h"

void EqDisplay::setDrawMode (bool on)
{
    drawMode = on;
    drawPoints.clear();
    if (on)
    {
        hoverBand = -1;
        curveHint = false;
    }
    setMouseCursor (on ? juce::MouseCursor::CrosshairCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void EqDisplay::recordDraw (juce::Point<float> point)
{
    if (! std::isfinite (point.x) || ! std::isfinite (point.y))
        return;
    const auto p = plot();
    point = { juce::jlimit (p.x0, p.x0 + p.w, point.x), juce::jlimit (p.y0, p.y0 + p.h, point.y) };
    if (! drawPoints.empty() && drawPoints.back().getDistanceFrom (point) < 3.0f)
        return;
    drawPoints.push_back (point);
    repaint();
}

void EqDisplay::fitDrawnCurve()
{
    const auto p = plot();
    const auto fit = varneq::drawfit::fitStroke (drawPoints, p);

    if (fit.replacesBands)
    {
        refreshViews();
        for (int b = 0; b < kBands; ++b)
            if (views[(size_t) b].used)
            {
                processor.resetBandParams (b);
                setParam (b, "used", 0.0f);
            }
        selection.clear();
        refreshViews();

        // Loop bands come first, so they get slots before the bells when all 20 are taken.
        std::vector<int> slotOf (fit.bands.size(), -1);
        for (size_t i = 0; i < fit.bands.size(); ++i)
        {
            const auto& band = fit.bands[i];
            if (std::abs (band.gain) < 0.5 && ! band.loop)
                continue;
            const int c = createBand (band.freq, band.gain, false);
            if (c < 0)
                break;
            setParam (c, "q", (float) band.q);
            slotOf[i] = c;
        }

        for (size_t i = 0; i < fit.loops.size() && i < slotOf.size(); ++i)
        {
            const int c = slotOf[i];
            if (c < 0 || ! fit.bands[i].loop)
                continue;
            setParam (c, "time", varneq::drawfit::loopFoldMs (fit.loops[i]));
            // A loop drawn in empty space still shows as a bump on its side of the 0 dB line.
            if (fit.isolated[i] && std::abs (fit.bands[i].gain) < 2.0)
                setParam (c, "gain", p.dbOfY (fit.loops[i].peakY) >= 0.0 ? 2.0f : -2.0f);
        }
        refreshViews();
    }

    drawMode = false;
    drawPoints.clear();
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
    if (onDrawFinished != nullptr)
        onDrawFinished();
}
