// The curve display's mouse and keyboard handling: hover, adding bands on the curve or the
// background, selection, frequency / gain and fold-time drags, the wheel, ALT, double-click, Delete.
#include "editor/display/EqDisplay.h"

#include "editor/bands/BandDeletion.h"
#include "editor/bands/BandRanges.h"
#include "editor/shell/EditorKeys.h"

namespace em = varneq::eqmap;
namespace vp = varneq::params;
namespace br = varneq::bandranges;

namespace
{
constexpr float kHitRadius = 24.0f, kCurveDistance = 21.0f, kDragThreshold = 4.0f;

bool isCut (int shape) noexcept { return shape == vp::lowCut || shape == vp::highCut; }
} // namespace

//==================================================================================================
// Helpers

// A modulated band's handle moves with its source; its resting mark stays put, so either grabs it.
int EqDisplay::hitTest (juce::Point<float> pos, juce::Point<float>* mark)
{
    refreshViews();
    const auto p = plot();
    int best = -1;
    float bestDistance = kHitRadius;
    for (int b = 0; b < kBands; ++b)
    {
        if (! views[(size_t) b].used)
            continue;
        for (const auto at : { p.handlePosition (views[(size_t) b]), p.restingPosition (views[(size_t) b]) })
        {
            const float d = at.getDistanceFrom (pos);
            if (d < bestDistance)
            {
                best = b;
                bestDistance = d;
                if (mark != nullptr)
                    *mark = at;
            }
        }
    }
    return best;
}

bool EqDisplay::curveTest (juce::Point<float> pos, double& freq, double& gainDb)
{
    const auto p = plot();
    freq = p.freqOfX (pos.x);
    gainDb = varneq::magnitudeDbAt (freq, bands.data(), kBands);
    return std::isfinite (gainDb) && std::abs (pos.y - p.yOfDb (gainDb)) < kCurveDistance;
}

int EqDisplay::lowestFreeSlot() const
{
    for (int b = 0; b < kBands; ++b)
        if (! views[(size_t) b].used)
            return b;
    return -1;
}

// Defaults, and no fold feedback or modulation left over from the slot's last band: a new band
// never repeats, and no ring of a source it was never given shows on it.
int EqDisplay::createBand (double freq, double gainDb, bool endsAsCuts)
{
    const int c = lowestFreeSlot();
    if (c < 0)
        return -1;
    processor.resetBandParams (c);
    processor.removeBandModulation (c);
    setParam (c, "fb", 0.0f);
    setParam (c, "used", 1.0f);
    setParam (c, "freq", (float) freq);
    const bool lowCut = endsAsCuts && freq < 45.0, highCut = endsAsCuts && freq > 10000.0;
    setParam (c, "gain", lowCut || highCut ? 0.0f : (float) gainDb);
    if (lowCut || highCut)
    {
        setParam (c, "shape", (float) (highCut ? vp::highCut : vp::lowCut));
        setParam (c, "aux2", 0.375f);
    }
    handleAge[(size_t) c] = 0.0f;
    views[(size_t) c].used = true;
    return c;
}

void EqDisplay::setParam (int band, const char* name, float value)
{
    if (auto* param = processor.getParameterState().getParameter (VarnEQProcessor::bandParamID (band, name)))
        param->setValueNotifyingHost (param->convertTo0to1 (value));
}

void EqDisplay::beginGesture (int band, const char* name)
{
    if (auto* param = processor.getParameterState().getParameter (VarnEQProcessor::bandParamID (band, name)))
    {
        param->beginChangeGesture();
        openGestures.push_back (param);
    }
}

void EqDisplay::endOpenGestures()
{
    for (auto* param : openGestures)
        param->endChangeGesture();
    openGestures.clear();
}

void EqDisplay::startDrag()
{
    processor.setDisplayDrag (true);
    dragFlagSet = true;
    for (int b = 0; b < kBands; ++b)
    {
        if (! selection.isSelected (b))
            continue;
        const auto& v = views[(size_t) b];
        dragStart[(size_t) b] = { v.freq, v.gain, v.time, v.q };
        if (timeDrag)
        {
            beginGesture (b, "time");
        }
        else
        {
            beginGesture (b, "freq");
            beginGesture (b, "gain");
        }
    }
}

void EqDisplay::finishDrag()
{
    endOpenGestures();
    if (dragFlagSet)
        processor.setDisplayDrag (false);
    dragFlagSet = false;
}

//==================================================================================================
// Hover

void EqDisplay::mouseMove (const juce::MouseEvent& e)
{
    wake();
    if (drawMode)
    {
        setMouseCursor (juce::MouseCursor::CrosshairCursor);
        return;
    }
    const auto pos = e.position;
    hoverBand = hitTest (pos);
    curveHint = false;
    auto cursor = hoverBand >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor;

    double f = 0.0, g = 0.0;
    if (hoverBand < 0 && plot().contains (pos) && lowestFreeSlot() >= 0 && curveTest (pos, f, g))
    {
        curveHint = true;
        hintPoint = { pos.x, plot().yOfDb (g) };
        cursor = juce::MouseCursor::PointingHandCursor;
    }
    setMouseCursor (cursor);
}

void EqDisplay::mouseExit (const juce::MouseEvent&)
{
    hoverBand = -1;
    curveHint = false;
}

//==================================================================================================
// Press, drag, release

void EqDisplay::mouseDown (const juce::MouseEvent& e)
{
    wake();
    // Each press opens its own undo step, so a whole drag (or a band added and moved) undoes at once.
    processor.beginUndoStep();
    if (isShowing())
        grabKeyboardFocus();
    if (drawMode)
    {
        recordDraw (e.position);
        return;
    }

    refreshViews();
    timeDrag = dragMoved = marqueeActive = multiDrag = pressConsumed = false;
    pressPoint = e.position;
    const bool secondClick = e.getNumberOfClicks() >= 2;
    if (! secondClick)
        pressCreatedBand = false;
    stepsAtSecondPress = secondClick && pressCreatedBand ? processor.undoableSteps() : -1;
    juce::Point<float> grabbed;
    const int hit = hitTest (pressPoint, &grabbed);
    dragBand = hit;
    grabOffset = hit >= 0 ? grabbed - plot().restingPosition (views[(size_t) hit]) : juce::Point<float>();
    const auto mods = e.mods;

    if (hit >= 0)
    {
        // ALT + SHIFT held on a handle: that band's solo plays until the button comes up.
        if (mods.isAltDown() && mods.isShiftDown())
        {
            heldListenBand = hit;
            processor.setBandListen (hit, varneq::ListenMode::solo);
            dragBand = -1;
            pressConsumed = true;
            repaint();
            return;
        }
        if (mods.isAltDown())
        {
            setParam (hit, "on", views[(size_t) hit].on ? 0.0f : 1.0f);
            dragBand = -1;
            pressConsumed = true;
            return;
        }
        auto s = selection.get();
        if (mods.isCommandDown())
        {
            if (s.isSelected (hit) && s.count() > 1)
            {
                s.selected[(size_t) hit] = false;
                if (s.anchor == hit)
                    for (int b = kBands - 1; b >= 0; --b)
                        if (s.selected[(size_t) b])
                            s.anchor = b;
                selection.set (s);
                dragBand = -1;
                pressConsumed = true;
                return;
            }
            s.selected[(size_t) hit] = true;
        }
        else if (! s.isSelected (hit))
        {
            s.selectOnly (hit);
        }
        s.anchor = hit;
        selection.set (s);
        // A press on a band shows its panels again, also when the selection stays as it was.
        if (onBandClicked != nullptr)
            onBandClicked (hit, plot().handlePosition (views[(size_t) hit]));
        handleAge[(size_t) hit] = 0.0f;
        multiDrag = selection.count() > 1;
        timeDrag = mods.isShiftDown();
        startDrag();
        return;
    }

    if (mods.isAltDown())
    {
        pressConsumed = true;
        return;
    }

    // The second press of a double-click adds nothing: the double-click decides.
    double f = 0.0, g = 0.0;
    if (secondClick || ! plot().contains (pressPoint) || ! curveTest (pressPoint, f, g))
        return;
    const int c = createBand (f, 0.0, true);
    if (c < 0)
        return;
    pressCreatedBand = true;
    pressCreatedSlot = c;
    curveHint = false;
    selection.selectOnly (c);
    refreshViews();

    dragBand = c;
    startDrag();
    dragStart[(size_t) c].time = 0.0f;
    dragMoved = true; // the new band follows the mouse at once
}

void EqDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (drawMode)
    {
        recordDraw (e.position);
        return;
    }
    if (! dragMoved)
    {
        if (e.position.getDistanceFrom (pressPoint) <= kDragThreshold)
            return;
        dragMoved = true;
    }
    // The grabbed mark follows the mouse: where the band rests moves with it.
    const auto pos = dragBand >= 0 ? e.position - grabOffset : e.position;
    if (pressConsumed)
        return;
    if (dragBand < 0)
    {
        marqueeActive = true;
        marqueeEnd = pos;
        repaint();
        return;
    }

    repaint();
    refreshViews();
    const auto p = plot();
    const int r = selection.anchor() >= 0 ? selection.anchor() : dragBand;
    const auto& ref = dragStart[(size_t) r];
    const float refRange = views[(size_t) r].range > 0.0f ? views[(size_t) r].range : 1.0f;

    if (timeDrag)
    {
        // The inverse of the fold shift: the reference handle follows the mouse, and every selected
        // band moves by the same fraction of its own range.
        const float d = (e.position.x - pressPoint.x) / (em::kFoldPx * em::foldScale (refRange));
        for (int b = 0; b < kBands; ++b)
        {
            if (! selection.isSelected (b))
                continue;
            const float range = views[(size_t) b].range > 0.0f ? views[(size_t) b].range : 1.0f;
            setParam (b, "time", juce::jlimit (-range, range, dragStart[(size_t) b].time + d * range));
        }
        return;
    }

    // The reference handle sits where its fold puts it, lifted by its fold: undo both.
    const float shift = em::foldShift (ref.time, refRange);
    const double u = p.w > 0.0f ? std::min ((double) (pos.x - shift - p.x0) / p.w, 1.0) : 0.0;
    const double f = u < 0.0 ? 20.0 : 20.0 * std::pow (1000.0, u);
    const double ratio = f / std::max ((double) ref.freq, 1.0);
    const double deltaDb = p.dbOfY (pos.y + em::kFoldLift * std::abs (shift)) - ref.gain;
    const auto freqRange = br::of (vp::freq), qRange = br::of (vp::q), gainRange = br::of (vp::gain);
    for (int b = 0; b < kBands; ++b)
    {
        if (! selection.isSelected (b))
            continue;
        const auto& start = dragStart[(size_t) b];
        setParam (b, "freq", (float) freqRange.clamp (start.freq * ratio));
        const int shape = views[(size_t) b].shape;
        if (isCut (shape) || shape == vp::notch)
            setParam (b, "q", (float) qRange.clamp (start.q * std::pow (2.0, deltaDb / 6.0)));
        else
            setParam (b, "gain", (float) gainRange.clamp (start.gain + deltaDb));
    }
}

void EqDisplay::mouseUp (const juce::MouseEvent& e)
{
    if (heldListenBand >= 0)
    {
        // A held solo ends with the press, unless the band's panel switched it to something else.
        if (processor.getListenTarget().isSoloOf (heldListenBand))
            processor.setBandListen (heldListenBand, varneq::ListenMode::off);
        heldListenBand = -1;
        repaint();
    }
    finishDrag();
    if (drawMode)
    {
        fitDrawnCurve();
        return;
    }

    if (dragBand < 0)
    {
        if (marqueeActive)
        {
            refreshViews();
            auto s = selection.get();
            if (! e.mods.isCommandDown())
                s.clear();
            const auto box = juce::Rectangle<float> (pressPoint, marqueeEnd);
            const auto p = plot();
            for (int b = 0; b < kBands; ++b)
                if (views[(size_t) b].used && box.contains (p.handlePosition (views[(size_t) b])))
                {
                    s.selected[(size_t) b] = true;
                    if (s.anchor < 0)
                        s.anchor = b;
                }
            marqueeActive = false;
            repaint();
            selection.set (s);
            if (s.anchor >= 0 && onBandClicked != nullptr)
                onBandClicked (s.anchor, p.handlePosition (views[(size_t) s.anchor]));
        }
        else if (! dragMoved && ! pressConsumed && plot().contains (pressPoint) && ! e.mods.isCommandDown())
        {
            selection.clear();
        }
        return;
    }

    const int band = dragBand;
    dragBand = -1;
    if (! dragMoved)
    {
        refreshViews();
        if (onBandClicked != nullptr)
            onBandClicked (band, plot().handlePosition (views[(size_t) band]));
    }
    repaint();
}

//==================================================================================================
// Double-click, wheel, keys

void EqDisplay::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (drawMode)
        return;
    const auto pos = e.position;
    const auto p = plot();

    // The first press of this double-click already added a band on the curve, flat, to be dragged
    // into place. Kept still, it is meant where it was clicked: at the curve's height there (or at
    // the gain under the mouse when the click has left the curve). JUCE reports the double-click
    // after the second release, which took it for a click on the background: it is selected again.
    if (pressCreatedBand)
    {
        refreshViews();
        int c = pressCreatedSlot;
        if (c < 0 || c >= kBands || ! views[(size_t) c].used)
            return;
        if (! isCut (views[(size_t) c].shape))
        {
            auto others = bands;
            others[(size_t) c].active = false;
            const double f = views[(size_t) c].freq;
            const double curve = varneq::magnitudeDbAt (f, others.data(), kBands);
            const bool nearCurve = std::isfinite (curve) && std::abs (pos.y - p.yOfDb (curve)) < kCurveDistance;
            const auto gain = (float) br::of (vp::gain).clamp (nearCurve ? curve : p.dbOfY (pos.y));
            // The press that added the band flat and this double-click are one undo step: when
            // nothing else was recorded in between, that step is taken back and the band added again
            // at its height.
            if (stepsAtSecondPress > 0 && processor.undoableSteps() == stepsAtSecondPress)
            {
                processor.retakeLastUndoStep();
                refreshViews();
                c = createBand (f, gain, true);
                pressCreatedSlot = c;
                if (c < 0)
                    return;
            }
            else
                setParam (c, "gain", gain);
        }
        pressConsumed = true; // the release that follows (when it follows) is not a background click
        selection.selectOnly (c);
        refreshViews();
        return;
    }

    const int hit = hitTest (pos);
    if (hit >= 0)
    {
        // Undo the fold first, the gain on the next double-click.
        if (std::abs (views[(size_t) hit].time) > 0.01f)
            setParam (hit, "time", 0.0f);
        else
            setParam (hit, "gain", 0.0f);
        return;
    }
    if (e.mods.isCtrlDown() || e.mods.isAltDown() || e.mods.isRightButtonDown())
        return;
    if (! p.contains (pos) || lowestFreeSlot() < 0)
        return;
    // A band at the gain under the mouse; near the curve, at the curve's height there.
    double f = p.freqOfX (pos.x), gain = p.dbOfY (pos.y), curve = 0.0;
    if (curveTest (pos, f, curve))
        gain = curve;
    const int c = createBand (f, br::of (vp::gain).clamp (gain), true);
    if (c < 0)
        return;
    pressCreatedBand = true;
    pressCreatedSlot = c;
    pressConsumed = true; // the release that follows is not a background click
    curveHint = false;
    selection.selectOnly (c);
    refreshViews();
}

void EqDisplay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    wake();
    if (drawMode)
        return;
    const int hit = hitTest (e.position);
    if (hit < 0)
        return;
    // Horizontal-only and tiny events change nothing; a huge delta counts as one step.
    float dy = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    if (! std::isfinite (dy) || std::abs (dy) < 0.01f)
        return;
    dy = juce::jlimit (-1.0f, 1.0f, dy);
    const float factor = 1.0f + 0.25f * dy;
    const int direction = dy > 0.0f ? 1 : -1;

    processor.beginUndoStep();
    const bool group = selection.isSelected (hit) && selection.count() > 1;
    for (int b = 0; b < kBands; ++b)
    {
        if (! (group ? selection.isSelected (b) : b == hit))
            continue;
        const auto& v = views[(size_t) b];
        if (isCut (v.shape))
        {
            // One slope steeper or gentler: aux 2 steps evenly through the slopes.
            const int last = (int) VarnEQProcessor::kCutSlopes.size() - 1;
            const int index = juce::jlimit (0, last, juce::jlimit (0, last, (int) std::lround (v.aux2 * (float) last)) + direction);
            setParam (b, "aux2", (float) index / (float) last);
        }
        else
        {
            const auto& q = vp::bandParams[vp::q];
            setParam (b, "q", juce::jlimit (q.start, q.end, v.q * factor));
        }
    }
    processor.beginUndoStep();
}

bool EqDisplay::keyPressed (const juce::KeyPress& key)
{
    // Delete (and Backspace) is consumed even with nothing selected; every other key goes on to the
    // editor's own commands.
    if (varneq::editorkeys::commandFor (key) != varneq::editorkeys::Command::deleteBands)
        return false;
    deleteSelectedBands (processor, selection);
    return true;
}
