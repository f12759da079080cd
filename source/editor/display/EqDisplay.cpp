#include "editor/display/EqDisplay.h"
#include "editor/display/SpectrumLevels.h"
#include "editor/shell/ChangeKey.h"

#include "editor/look/VarnFonts.h"
#include "modulation/StateValues.h"

#include <cstring>
#include <limits>

namespace em = varneq::eqmap;

namespace
{
const juce::Identifier dispDbKey { "dispDb" };

constexpr float kRadiusIdle = 6.9f, kRadiusActive = 10.8f;
constexpr int kHoldTicks = 90;
// The displayed level of silence (and the floor every bin falls back to).
constexpr float kSpectrumFloor = varneq::spectrum::kSilence;

float finiteOr (float v, float fallback) noexcept { return std::isfinite (v) ? v : fallback; }
} // namespace

//==================================================================================================
EqDisplay::EqDisplay (VarnEQProcessor& p, SelectionModel& s, const varncolours::Skin& sk)
    : processor (p), skin (sk), selection (s), fftBuffer ((size_t) kFftSize * 2, 0.0f)
{
    selection.addListener (this);
    bypassAll = processor.getParameterState().getRawParameterValue ("bypassAll");
    setComponentID ("display");
    setWantsKeyboardFocus (true);
    handleAge.fill (10.0f);
    handleRadius.fill (kRadiusIdle);
    spectrumDb.fill (varneq::spectrum::kStart);
    refreshViews();

    rangeButton.setComponentID ("rangeButton");
    rangeButton.getProperties().set ("menu", true);
    rangeButton.setTooltip ("Display gain range");
    rangeButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    rangeButton.onClick = [this]
    {
        buildRangeMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&rangeButton),
                                        [safe = juce::Component::SafePointer<EqDisplay> (this)] (int result)
                                        {
                                            if (safe != nullptr && result > 0)
                                                safe->setDispDb (result, true);
                                        });
    };
    addAndMakeVisible (rangeButton);

    setDispDb (varneq::statevalues::readInt (processor.getParameterState().state.getProperty (dispDbKey), 12), false);
}

void EqDisplay::wake()
{
    if (onWantsFastFrames != nullptr)
        onWantsFastFrames();
}

EqDisplay::~EqDisplay()
{
    selection.removeListener (this);
    // A display closed in the middle of a drag must not leave the host in a touch or the moved bands
    // held out of the kernel.
    finishDrag();
}

juce::PopupMenu EqDisplay::buildRangeMenu() const
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    for (int db : { 6, 12, 30 })
        menu.addItem (db, "+/- " + juce::String (db) + " dB", true, db == dispDb);
    return menu;
}

void EqDisplay::setDispDb (int db, bool save)
{
    dispDb = juce::jlimit (6, 30, db);
    // A quarter of the range above and below its labels: room to see a curve pass them.
    dbTop = 1.25f * (float) dispDb;
    dbBottom = -dbTop;
    rangeButton.setButtonText (juce::String (dispDb) + " dB");
    if (save)
        processor.getParameterState().state.setProperty (dispDbKey, dispDb, nullptr);
    repaint();
}

void EqDisplay::resized() { rangeButton.setBounds (3, 2, 54, 16); }

em::Plot EqDisplay::plot() const noexcept
{
    return em::Plot::forSize ((float) getWidth(), (float) getHeight(), dbTop, dbBottom);
}

juce::Point<float> EqDisplay::handlePosition (int slot)
{
    refreshViews();
    return plot().handlePosition (views[(size_t) juce::jlimit (0, kBands - 1, slot)]);
}

std::vector<juce::Point<float>> EqDisplay::curvePoints (int count)
{
    refreshViews();
    const auto curve = foldedCurve (plot(), false);
    std::vector<juce::Point<float>> points;
    points.reserve ((size_t) std::max (count, 2));
    const float length = curve.getLength();
    for (int i = 0; i < std::max (count, 2); ++i)
        points.push_back (curve.getPointAlongPath (length * (float) i / (float) (std::max (count, 2) - 1)));
    return points;
}

juce::Point<float> EqDisplay::restingHandlePosition (int slot)
{
    refreshViews();
    return plot().restingPosition (views[(size_t) juce::jlimit (0, kBands - 1, slot)]);
}

void EqDisplay::selectionChanged (const Selection&) { repaint(); }

std::array<std::pair<float, juce::String>, 5> EqDisplay::gainLabels (int db)
{
    std::array<std::pair<float, juce::String>, 5> labels;
    const float values[] { (float) db, db * 0.5f, 0.0f, -db * 0.5f, (float) -db };
    for (size_t i = 0; i < 5; ++i)
    {
        const int whole = (int) values[i];
        labels[i] = { values[i], values[i] > 0.0f ? "+" + juce::String (whole) : juce::String (whole) };
    }
    return labels;
}

void EqDisplay::refreshViews()
{
    views = {};
    processor.getBandViews (views.data());
    buildBands();
}

void EqDisplay::buildBands()
{
    for (int i = 0; i < kBands; ++i)
        bands[(size_t) i] = em::toBand (views[(size_t) i]);
}

//==================================================================================================
// Frames

bool EqDisplay::editorFrame (const EditorFrame& frame)
{
    views = frame.bands;
    buildBands();
    const bool active = step (frame.panelsDue);
    if (animating)
        wake();
    return active;
}

bool EqDisplay::tick()
{
    refreshViews();
    return step (true);
}

bool EqDisplay::step (bool spectrumDue)
{
    const int stored = varneq::statevalues::readInt (processor.getParameterState().state.getProperty (dispDbKey), 12);
    if (juce::jlimit (6, 30, stored) != dispDb)
        setDispDb (stored, false);

    animating = false;
    for (auto& age : handleAge)
        if (age < 10.0f)
        {
            age = std::min (10.0f, age + 1.0f / 60.0f);
            animating = true;
        }

    for (int i = 0; i < kBands; ++i)
    {
        const float target = selection.isSelected (i) || hoverBand == i ? kRadiusActive : kRadiusIdle;
        auto& r = handleRadius[(size_t) i];
        if (std::abs (target - r) > 0.02f)
            animating = true;
        r += (target - r) * 0.45f;
    }

    // The spectrum moves while audio arrives and for 1.5 s after it stops. Hosts keep calling with
    // silence, so only audible audio, or a spectrum still falling to the floor, re-arms the hold.
    const int writePos = processor.getAnalyserRing().getWriteIndex();
    if (writePos != lastWritePos)
    {
        lastWritePos = writePos;
        bool settled = true;
        for (float v : spectrumDb)
            settled = settled && v <= kSpectrumFloor;
        if (! settled || audioIsAudible())
            analyserHold = kHoldTicks;
    }
    bool spectrumMoves = false;
    if (analyserHold > 0)
    {
        --analyserHold;
        spectrumMoves = true;
    }

    updateDrawPreview();
    const auto print = fingerprint();
    // A spectrum that moves on its own is drawn about 30 times a second (smooth for an analyser, and
    // half what the full frame rate would cost); anything the user does, or any band that changes,
    // is drawn at once.
    if (! animating && print == lastFingerprint && ! (spectrumMoves && spectrumDue))
        return spectrumMoves;

    const bool onlySpectrum = ! animating && print == lastFingerprint;
    lastFingerprint = print;
    updateAnalyser();
    const auto before = spectrumY;
    const bool sameGeometry = layoutSpectrum (plot());
    spectrumOnlyFrame = onlySpectrum && sameGeometry;
    if (spectrumOnlyFrame)
        repaintSpectrumChange (before);
    else
        repaint();
    return true;
}

bool EqDisplay::layoutSpectrum (const em::Plot& p)
{
    const double rate = processor.getCurrentSampleRate();
    const juce::Rectangle<float> area = p.area();
    const bool same = area == spectrumArea;
    spectrumArea = area;
    for (int i = 0; i < kSpectrumPoints; ++i)
    {
        const double f = 20.0 * std::pow (1000.0, i / (double) (kSpectrumPoints - 1));
        const float v = varneq::spectrum::levelAt (spectrumDb.data(), f, rate);
        const float n = juce::jlimit (0.0f, 1.0f, finiteOr ((18.0f - 0.35f * v) / 36.0f, 1.0f));
        spectrumY[(size_t) i] = p.y0 + n * p.h;
    }
    return same;
}

// Between two frames of the analyser alone, only the pixels between the old and the new outline
// change (the fill below both is the same colour over the same background). The display asks for
// those in narrow strips, each from the higher to the lower of the two outlines over its span, so
// a frame of the analyser costs a fraction of the whole display.
void EqDisplay::repaintSpectrumChange (const std::array<float, kSpectrumPoints>& before)
{
    constexpr int pointsPerStrip = 80;
    constexpr float margin = 2.0f; // the antialiased edge
    const float step = spectrumArea.getWidth() / (float) (kSpectrumPoints - 1);
    for (int first = 0; first < kSpectrumPoints - 1; first += pointsPerStrip)
    {
        const int last = std::min (first + pointsPerStrip, kSpectrumPoints - 1);
        float top = std::numeric_limits<float>::max(), bottom = std::numeric_limits<float>::lowest();
        bool changed = false;
        for (int i = first; i <= last; ++i)
        {
            const float a = before[(size_t) i], b = spectrumY[(size_t) i];
            changed = changed || a != b;
            top = std::min (top, std::min (a, b));
            bottom = std::max (bottom, std::max (a, b));
        }
        if (! changed)
            continue;
        const float x0 = spectrumArea.getX() + (float) first * step - margin;
        const float x1 = spectrumArea.getX() + (float) last * step + margin;
        repaint (juce::Rectangle<float>::leftTopRightBottom (x0, top - margin, x1, bottom + margin).getSmallestIntegerContainer());
    }
}

bool EqDisplay::audioIsAudible()
{
    processor.getAnalyserRing().copyOrdered (fftBuffer.data());
    for (int i = 0; i < kFftSize; ++i)
    {
        const float v = fftBuffer[(size_t) i];
        if (std::isfinite (v) && std::abs (v) > 1.0e-6f)
            return true;
    }
    return false;
}

// Everything paint reads that the animation flags do not cover: every band value it draws, the
// selection, hover, hint, marquee and stroke state.
std::uint64_t EqDisplay::fingerprint() const
{
    ChangeKey key;
    for (int i = 0; i < kBands; ++i)
    {
        const auto& v = views[(size_t) i];
        key.add (selection.isSelected (i));
        if (! v.used)
        {
            key.add (i * 7 + 1);
            continue;
        }
        const float values[] { v.freq, v.gain, v.q, v.time, v.effectiveTime, v.requestedTime, v.range, v.aux1, v.aux2,
                               v.freqMod, v.gainMod, v.qMod, v.aux1Mod, v.aux2Mod, v.displayFreq, v.runawayLevel };
        const int ints[] { i, (int) v.on, v.shape, v.foldMode, (int) v.earlyBlocked };
        key.add (values).add (ints);
    }
    key.add (isBypassed()).add (processor.getListenTarget().encode());
    const int ints[] { selection.anchor(), hoverBand, (int) curveHint, (int) marqueeActive, (int) drawMode,
                       (int) drawPoints.size(), dragBand, dispDb };
    const float floats[] { hintPoint.x, hintPoint.y, marqueeEnd.x, marqueeEnd.y, pressPoint.x, pressPoint.y };
    key.add (ints).add (floats);
    return key.value();
}

void EqDisplay::updateAnalyser()
{
    processor.getAnalyserRing().copyOrdered (fftBuffer.data());
    varneq::spectrum::update (fft, fftBuffer.data(), spectrumDb.data());
}

//==================================================================================================
// Painting

void EqDisplay::paint (juce::Graphics& g)
{
    const auto p = plot();
    paintBackground (g, p);
    paintSpectrum (g, p);
    refreshViews();
    if (spectrumOnlyFrame)
        paintBandLayer (g, p);
    else
        paintBands (g, p);
    spectrumOnlyFrame = false;
    paintOverlays (g, p);
}

void EqDisplay::paintBands (juce::Graphics& g, const em::Plot& p)
{
    // Bypassed, the curve and the handles fade back: what is drawn is not what plays.
    const bool bypassed = isBypassed();
    if (bypassed)
        g.beginTransparencyLayer (0.35f);
    {
        // A deep cut or notch runs off the plot; it stops at the plot's edge instead of crossing the
        // frequency labels.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (p.area().expanded (3.0f, 2.0f).getSmallestIntegerContainer());
        paintCurves (g, p);
    }
    paintHandles (g, p);
    if (bypassed)
        g.endTransparencyLayer();
    paintListenedBand (g, p);
}

// While one band is soloed or its delta plays, everything else fades back and that band's own
// response is drawn over it in its colour, with its handle.
void EqDisplay::paintListenedBand (juce::Graphics& g, const em::Plot& p)
{
    const auto target = processor.getListenTarget();
    if (target.isOff() || ! views[(size_t) target.band].used)
        return;
    g.setColour (skin.panel.withAlpha ((juce::uint8) 0xa6));
    g.fillRect (p.area().expanded (3.0f, 2.0f));

    const auto& band = bands[(size_t) target.band];
    const auto colour = skin.bandCols[target.band % 5];
    const auto own = bandOnlyCurve (p, band);
    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (p.area().expanded (3.0f, 2.0f).getSmallestIntegerContainer());
    g.setColour (colour);
    g.strokePath (own, juce::PathStrokeType (2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    const auto handle = p.handlePosition (views[(size_t) target.band]);
    g.fillEllipse (juce::Rectangle<float> (14.0f, 14.0f).withCentre (handle));
    g.setColour (skin.bg);
    g.setFont (varnfonts::bold (11.0f));
    g.drawText (target.isSolo() ? "S" : juce::String (juce::CharPointer_UTF8 ("\xce\x94")),
                juce::Rectangle<float> (14.0f, 14.0f).withCentre (handle), juce::Justification::centred, false);
}

bool EqDisplay::isBypassed() const noexcept { return bypassAll != nullptr && bypassAll->load() > 0.5f; }

// The curves and the handles change only when a band, the selection, the hover or a handle's
// animation does; the analyser moves under them 30 times a second. For the analyser's own frames,
// which repaint a few strips, they are drawn once into a transparent image on the device's pixel
// grid and laid over the new spectrum: a frame of the analyser alone then costs a copy of the strips
// instead of working out and stroking every curve again. A frame that repaints the whole display
// draws them directly, since blending a whole transparent layer costs more than drawing them.
void EqDisplay::paintBandLayer (juce::Graphics& g, const em::Plot& p)
{
    ChangeKey key;
    key.add (fingerprint());
    for (int b = 0; b < kBands; ++b)
    {
        const float animation[] { handleRadius[(size_t) b], std::min (handleAge[(size_t) b], 0.6f) };
        key.add (animation);
    }
    const float geometry[] { backgroundKey.scale, backgroundKey.fraction.x, backgroundKey.fraction.y };
    const int size[] { background.getWidth(), background.getHeight(), backgroundKey.width, backgroundKey.height,
                       backgroundKey.dispDb, backgroundKey.skin };
    key.add (geometry).add (size);

    if (! bandLayer.isValid() || key.value() != bandLayerKey)
    {
        bandLayerKey = key.value();
        if (bandLayer.getWidth() != background.getWidth() || bandLayer.getHeight() != background.getHeight())
            bandLayer = juce::Image (juce::Image::ARGB, background.getWidth(), background.getHeight(), true);
        else
            bandLayer.clear (bandLayer.getBounds());
        juce::Graphics lg (bandLayer);
        lg.addTransform (juce::AffineTransform::scale (backgroundKey.scale).translated (backgroundKey.fraction));
        paintBands (lg, p);
    }
    // An image is drawn at the opacity of the current colour, which the spectrum left translucent.
    g.setOpacity (1.0f);
    g.drawImageTransformed (bandLayer, juce::AffineTransform::translation (-backgroundKey.fraction).scaled (1.0f / backgroundKey.scale));
}

// The panel, its shades, the grid and the labels change only with the size, the scale, the skin and
// the gain range. They are drawn once into an opaque image on the device's own pixel grid, with the
// content's own pixels in the rounded corners, and each frame copies it whole: the display is opaque,
// so nothing behind it is painted again, and the copy needs no clipping.
void EqDisplay::paintBackground (juce::Graphics& g, const em::Plot& p)
{
    const float scale = std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 0.5f);
    // Where the display's origin falls on the device, so the cached pixels line up with it.
    const float toTop = std::max (juce::Component::getApproximateScaleFactorForComponent (this), 1.0e-3f);
    auto origin = getTopLevelComponent()->getLocalPoint (this, juce::Point<float>()) * (scale / toTop);
    const juce::Point<float> fraction (origin.x - std::floor (origin.x), origin.y - std::floor (origin.y));

    const BackgroundKey key { getWidth(), getHeight(), scale, fraction, dispDb, skin.index };
    if (! background.isValid() || ! (key == backgroundKey))
    {
        backgroundKey = key;
        const int w = std::max (1, (int) std::ceil (getWidth() * scale + 1.0f));
        const int h = std::max (1, (int) std::ceil (getHeight() * scale + 1.0f));
        const auto toDevice = juce::AffineTransform::scale (scale).translated (fraction);

        juce::Image panelImage (juce::Image::RGB, w, h, false);
        {
            juce::Graphics pg (panelImage);
            pg.addTransform (toDevice);
            paintPanel (pg, p, scale, fraction);
        }

        auto* parent = getParentComponent();
        if (parent == nullptr)
            background = panelImage;
        else
        {
            background = juce::Image (juce::Image::RGB, w, h, true);
            juce::Graphics bg (background);
            {
                // What the content paints where the corners leave it showing.
                juce::Graphics::ScopedSaveState state (bg);
                bg.addTransform (juce::AffineTransform::translation ((float) -getX(), (float) -getY()).followedBy (toDevice));
                if (paintBehind != nullptr)
                    paintBehind (bg);
                else
                    parent->paint (bg);
            }
            // The panel over it through the rounded outline, as the window would blend it.
            bg.reduceClipRegion (roundedBody(), toDevice);
            bg.drawImageAt (panelImage, 0, 0);
        }
    }

    juce::Graphics::ScopedSaveState state (g);
    if (! isOpaque())
        g.reduceClipRegion (roundedBody());
    g.drawImageTransformed (background, juce::AffineTransform::translation (-fraction).scaled (1.0f / scale));
}

juce::Path EqDisplay::roundedBody() const
{
    juce::Path body;
    body.addRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
    return body;
}

// Inside the editor the display paints the content's pixels into its corners and is opaque; on its
// own it leaves them untouched.
void EqDisplay::parentHierarchyChanged()
{
    setOpaque (getParentComponent() != nullptr);
    background = {};
}

void EqDisplay::paintPanel (juce::Graphics& g, const em::Plot& p, float scale, juce::Point<float> fraction)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const float shade = 0.16f * H;
    const auto dark = skin.panel.overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 0x33));
    g.fillAll (skin.panel);
    g.setGradientFill (juce::ColourGradient (dark, 0.0f, 0.0f, skin.panel, 0.0f, shade, false));
    g.fillRect (0.0f, 0.0f, W, shade);
    g.setGradientFill (juce::ColourGradient (skin.panel, 0.0f, H - shade, dark, 0.0f, H, false));
    g.fillRect (0.0f, H - shade, W, shade);
    paintGrid (g, p, scale, fraction);
}

void EqDisplay::paintGrid (juce::Graphics& g, const em::Plot& p, float s, juce::Point<float> fraction)
{
    // Grid lines one physical pixel wide, on whole physical pixels of the device, at any scale.
    auto snapX = [s, fraction] (float v) { return (std::round (v * s + fraction.x) - fraction.x) / s; };
    auto snapY = [s, fraction] (float v) { return (std::round (v * s + fraction.y) - fraction.y) / s; };
    const float thin = 1.0f / s;

    static constexpr double freqs[] { 50, 100, 200, 500, 1000, 2000, 5000, 10000 };
    g.setColour (skin.gridLine);
    for (double f : freqs)
        g.fillRect (snapX (p.xOfFreq (f)), p.y0, thin, p.h);
    for (float db : { (float) dispDb, (float) -dispDb })
        g.fillRect (p.x0, snapY (p.yOfDb (db)), p.w, thin);
    g.setColour (skin.zeroLine);
    g.fillRect (p.x0, snapY (p.yOfDb (0.0)), p.w, thin);

    g.setColour (skin.textDim);
    g.setFont (varnfonts::medium (14.0f));
    const int labelTop = (int) (p.y0 + p.h);
    for (double f : freqs)
    {
        const auto text = f >= 1000.0 ? juce::String ((int) (f / 1000.0)) + "k" : juce::String ((int) f);
        g.drawText (text, juce::Rectangle<int> ((int) p.xOfFreq (f) - 24, labelTop + 3, 48, 18), juce::Justification::centred,
                    false);
    }

    g.setFont (varnfonts::medium (13.0f));
    const auto labels = gainLabels (dispDb);
    for (size_t i = 0; i < labels.size(); ++i)
    {
        const float y = p.yOfDb (labels[i].first);
        if (i == 1 || i == 3)
        {
            g.setColour (skin.gridLine);
            g.fillRect (p.x0, y - 0.5f, p.w, 1.0f);
        }
        g.setColour (skin.textDim);
        g.drawText (labels[i].second, juce::Rectangle<int> (0, (int) y - 9, (int) p.x0 - 6, 18),
                    juce::Justification::centredRight, false);
    }
}

void EqDisplay::paintSpectrum (juce::Graphics& g, const em::Plot& p)
{
    if (p.area() != spectrumArea)
        layoutSpectrum (p);
    juce::Path path;
    path.preallocateSpace (3 * (kSpectrumPoints + 4));
    path.startNewSubPath (p.x0, p.y0 + p.h);
    for (int i = 0; i < kSpectrumPoints; ++i)
        path.lineTo (p.x0 + (float) i * p.w / (float) (kSpectrumPoints - 1), spectrumY[(size_t) i]);
    path.lineTo (p.x0 + p.w, p.y0 + p.h);
    path.closeSubPath();
    g.setColour (skin.spectrum.withAlpha ((juce::uint8) 0x99));
    g.fillPath (path);
}

void EqDisplay::paintOverlays (juce::Graphics& g, const em::Plot& p)
{
    // The bar's dock, while no band is selected: what the display's gestures do.
    if (selection.anchor() < 0 && ! drawMode)
    {
        const float dockTop = p.y0 + p.h + em::Plot::kLabelRow;
        g.setColour (skin.textDim);
        g.setFont (varnfonts::medium (13.0f));
        g.drawText (juce::CharPointer_UTF8 ("Double-click the curve to add a band  \xc2\xb7  drag a handle to shape it  \xc2\xb7  click it for its controls"),
                    juce::Rectangle<float> (p.x0, dockTop, p.w, (float) getHeight() - dockTop).toNearestInt(),
                    juce::Justification::centred, true);
    }
    if (marqueeActive)
    {
        const auto box = juce::Rectangle<float> (pressPoint, marqueeEnd);
        g.setColour (skin.curve.withAlpha ((juce::uint8) 0x0f));
        g.fillRect (box);
        g.setColour (skin.curve.withAlpha ((juce::uint8) 0x73));
        g.drawRect (box, 1.0f);
    }
    if (curveHint && dragBand < 0 && ! marqueeActive)
    {
        const auto circle = juce::Rectangle<float> (18.0f, 18.0f).withCentre (hintPoint);
        g.setColour (skin.textMid.withAlpha ((juce::uint8) 0x33));
        g.fillEllipse (circle);
        g.setColour (skin.textMid.withAlpha ((juce::uint8) 0x66));
        g.drawEllipse (circle, 1.4f);
    }
    if (! drawMode)
        return;

    g.setColour (skin.bg.withAlpha ((juce::uint8) 0x59));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
    g.setColour (skin.textMid);
    g.setFont (varnfonts::bold (16.0f));
    g.drawText ("DRAW anything - loops become folds - release to fit", juce::Rectangle<int> (0, 12, getWidth(), 24),
                juce::Justification::centred, false);
    paintDrawPreview (g, p);
    if (drawPoints.size() < 2)
        return;
    juce::Path stroke;
    stroke.startNewSubPath (drawPoints.front());
    for (size_t i = 1; i < drawPoints.size(); ++i)
        stroke.lineTo (drawPoints[i]);
    g.setGradientFill (juce::ColourGradient (skin.accentB, p.x0, 0.0f, skin.accentA, p.x0 + p.w, 0.0f, false));
    g.strokePath (stroke, juce::PathStrokeType (2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
