#pragma once

#include "PluginProcessor.h"
#include "editor/display/DrawFit.h"
#include "editor/display/EqMapping.h"
#include "editor/bands/Selection.h"
#include "editor/display/SpectrumLevels.h"
#include "editor/shell/EditorClock.h"
#include "editor/look/VarnColours.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <utility>
#include <vector>

// The large curve display: grid, live spectrum, the summed response bent sideways where bands fold,
// and one handle per band. Bands are created, selected, dragged and drawn here. Message thread only;
// it reads the processor through its band snapshots, parameters, state tree and analyser ring.
class EqDisplay : public juce::Component, public FramePanel, private SelectionModel::Listener
{
public:
    static constexpr int kBands = VarnEQProcessor::kNumBands;
    static constexpr int kFftOrder = varneq::spectrum::kOrder, kFftSize = varneq::spectrum::kSize,
                         kBins = varneq::spectrum::kBins;

    // Draws in `skin`, its editor's palette.
    EqDisplay (VarnEQProcessor&, SelectionModel&, const varncolours::Skin& skin);
    // Ends any drag still open (host gestures, the processor's drag flag).
    ~EqDisplay() override;

    // Callbacks the editor content sets.
    std::function<void (int slot, juce::Point<float> handle)> onBandClicked;
    std::function<void()> onDrawFinished;

    // The gain range (6..30 dB; the plot spans 1.25 x that each way); `save` stores it as "dispDb".
    void setDispDb (int db, bool save);
    int getDispDb() const noexcept { return dispDb; }
    juce::TextButton& getRangeButton() noexcept { return rangeButton; }
    // The range button's menu, as it opens.
    juce::PopupMenu buildRangeMenu() const;

    // The editor's selection, which the display shows and changes.
    const Selection& getSelection() const noexcept { return selection.get(); }
    void setSelection (const Selection& s) { selection.set (s); }

    void setDrawMode (bool on);
    bool isDrawMode() const noexcept { return drawMode; }
    const std::vector<juce::Point<float>>& getDrawPoints() const noexcept { return drawPoints; }
    // Adds a stroke point, limited to the plot, unless it is within 3 px of the last one.
    void recordDraw (juce::Point<float> p);
    // Replaces the bands by a fit of the stroke, then leaves draw mode.
    void fitDrawnCurve();
    // The bands a release would make of the stroke so far, as the display draws them while drawing
    // (worked out once a frame while the stroke grows); empty when a release would change nothing.
    const std::vector<varneq::drawfit::PlannedBand>& getDrawPreview() const noexcept { return drawPreview; }
    // Whether a release now would replace the bands (the stroke gives something to fit).
    bool drawPreviewReplaces() const noexcept { return drawPreviewFits; }

    // Geometry, for the content's panel placement and for tests.
    varneq::eqmap::Plot plot() const noexcept;
    // Where a band's handle is drawn: where it sounds now, modulation included.
    juce::Point<float> handlePosition (int slot);
    // Points along the summed curve as drawn (folds included), in the display's coordinates.
    std::vector<juce::Point<float>> curvePoints (int count);
    // Where a band's handle rests: the values the user set (the panels stay beside it).
    juce::Point<float> restingHandlePosition (int slot);
    int getHoverBand() const noexcept { return hoverBand; }
    bool isCurveHintShown() const noexcept { return curveHint; }
    int getDragBand() const noexcept { return dragBand; }

    // The five gain labels (value, text) from the top: +dispDb, +dispDb / 2, 0, -dispDb / 2, -dispDb.
    static std::array<std::pair<float, juce::String>, 5> gainLabels (int dispDb);

    // The editor's clock: one frame from its snapshot. True while the display is active (it asked
    // for a repaint, or its spectrum is moving); idle frames (nothing moving, nothing changed) repaint
    // nothing and return false. While handles animate it asks for the full frame rate.
    bool editorFrame (const EditorFrame&) override;
    // One frame from a snapshot of its own, with the spectrum due (tests).
    bool tick();
    // The last frame moved only the analyser: its paint lays the cached curves and handles over it.
    bool repaintsOnlyTheSpectrum() const noexcept { return spectrumOnlyFrame; }
    // The user works on the display, or it animates: the clock should run at its full rate.
    std::function<void()> onWantsFastFrames;
    // Paints what lies behind the display in its parent's coordinates (the rounded corners show it);
    // without it the parent's own paint is used.
    std::function<void (juce::Graphics&)> paintBehind;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    using View = VarnEQProcessor::BandView;

    bool step (bool spectrumDue);
    void selectionChanged (const Selection&) override;
    void wake();
    bool animating = false; // the last frame had handles growing, shrinking or fading

    // Painting.
    void paintBackground (juce::Graphics&, const varneq::eqmap::Plot&);
    juce::Path roundedBody() const;
    void paintPanel (juce::Graphics&, const varneq::eqmap::Plot&, float scale, juce::Point<float> fraction);
    void paintGrid (juce::Graphics&, const varneq::eqmap::Plot&, float scale, juce::Point<float> fraction);
    void paintSpectrum (juce::Graphics&, const varneq::eqmap::Plot&);
    // The analyser's outline on the plot (y per point), worked out when a frame arrives; false when
    // the plot moved since the last one.
    static constexpr int kSpectrumPoints = 321;
    bool layoutSpectrum (const varneq::eqmap::Plot&);
    void repaintSpectrumChange (const std::array<float, kSpectrumPoints>& before);
    void paintCurves (juce::Graphics&, const varneq::eqmap::Plot&);
    void paintHandles (juce::Graphics&, const varneq::eqmap::Plot&);
    void paintBands (juce::Graphics&, const varneq::eqmap::Plot&);
    bool isBypassed() const noexcept;
    void paintListenedBand (juce::Graphics&, const varneq::eqmap::Plot&);
    int heldListenBand = -1; // the band soloed while ALT + SHIFT holds its handle
    void paintBandLayer (juce::Graphics&, const varneq::eqmap::Plot&);
    void paintOverlays (juce::Graphics&, const varneq::eqmap::Plot&);
    // The summed curve, each band bent sideways by its fold (requested folds when `requested`).
    juce::Path foldedCurve (const varneq::eqmap::Plot&, bool requested) const;
    // The summed curve of `bands`, each bent sideways by its fold time within its range (the bands in
    // use, or those a stroke would make).
    static juce::Path foldedCurveOf (const varneq::eqmap::Plot&, const std::array<varneq::Band, kBands>& bands,
                                     const std::array<float, kBands>& times, const std::array<float, kBands>& ranges);
    // One band's own response alone, across the plot's frequencies (unbent by its fold).
    static juce::Path bandOnlyCurve (const varneq::eqmap::Plot&, const varneq::Band& band);
    // The fit of the stroke so far, redone when the stroke has grown since the last frame.
    void updateDrawPreview();
    void paintDrawPreview (juce::Graphics&, const varneq::eqmap::Plot&);

    // Frame work.
    void updateAnalyser();
    bool audioIsAudible();
    std::uint64_t fingerprint() const;

    // Interaction helpers.
    void refreshViews();
    void buildBands();
    // The band whose handle (or resting mark) lies nearest within reach of p, -1 for none; `mark`
    // receives the position of the mark that was nearer.
    int hitTest (juce::Point<float> p, juce::Point<float>* mark = nullptr);
    bool curveTest (juce::Point<float> p, double& freq, double& gainDb);
    int lowestFreeSlot() const;
    // A new band in the lowest free slot (-1 when all are used); with `endsAsCuts` a band above
    // 10 kHz or below 45 Hz becomes a flat High or Low Cut.
    int createBand (double freq, double gainDb, bool endsAsCuts);
    void setParam (int band, const char* name, float value);
    void beginGesture (int band, const char* name);
    void endOpenGestures();
    void startDrag();
    void finishDrag();

    VarnEQProcessor& processor;
    const varncolours::Skin& skin;
    std::array<View, kBands> views {};
    std::array<varneq::Band, kBands> bands {};

    int dispDb = 12;
    float dbTop = 15.0f, dbBottom = -15.0f;
    juce::TextButton rangeButton;

    SelectionModel& selection;
    int hoverBand = -1;
    bool curveHint = false;
    juce::Point<float> hintPoint;
    std::array<float, kBands> handleAge {}, handleRadius {};

    // Analyser: the frame, its transform and the displayed level per bin.
    juce::dsp::FFT fft { kFftOrder };
    std::vector<float> fftBuffer;
    std::array<float, kBins> spectrumDb {};
    std::array<float, kSpectrumPoints> spectrumY {};
    juce::Rectangle<float> spectrumArea;
    int lastWritePos = -1;
    int analyserHold = 0;
    std::uint64_t lastFingerprint = 0;

    // The static layer (panel, shades, grid, labels) and what it was drawn for (`skin` the index of the
    // display's own skin).
    struct BackgroundKey
    {
        int width = 0, height = 0;
        float scale = 0.0f;
        juce::Point<float> fraction;
        int dispDb = 0, skin = -1;
        bool operator== (const BackgroundKey& o) const noexcept
        {
            return width == o.width && height == o.height && scale == o.scale && fraction == o.fraction && dispDb == o.dispDb
                   && skin == o.skin;
        }
    };
    juce::Image background;
    BackgroundKey backgroundKey;
    // The curves and handles over the spectrum, on the background's pixel grid, and what they show.
    juce::Image bandLayer;
    std::uint64_t bandLayerKey = 0;
    std::atomic<float>* bypassAll = nullptr;
    bool spectrumOnlyFrame = false; // the next paint repaints only the analyser's strips

    bool drawMode = false;
    std::vector<juce::Point<float>> drawPoints;
    std::vector<varneq::drawfit::PlannedBand> drawPreview;
    bool drawPreviewFits = false;
    size_t drawPreviewPoints = 0; // the stroke length the preview was made for
    juce::Path drawPreviewCurve;
    int bandsBeforeDraw = 0;      // bands in use when the stroke began, which a release replaces

    // Drag state, from the press to the release.
    int dragBand = -1;
    juce::Point<float> pressPoint, marqueeEnd;
    bool dragMoved = false, timeDrag = false, multiDrag = false, marqueeActive = false;
    bool pressCreatedBand = false; // the last single press added a band (its double-click adds none)
    int pressCreatedSlot = -1;     // ... in this slot
    int stepsAtSecondPress = -1;   // the undo steps when a double-click's second press came
    // From the mark the press grabbed (the handle or its resting mark) to where the reference band
    // rests, so a band drawn away from its resting place by modulation does not jump when grabbed.
    juce::Point<float> grabOffset;
    bool pressConsumed = false;    // the press toggled a band or left a multi-selection: no drag, no deselect
    bool dragFlagSet = false;
    struct DragStart
    {
        float freq = 1000.0f, gain = 0.0f, time = 0.0f, q = 1.0f;
    };
    std::array<DragStart, kBands> dragStart {};
    std::vector<juce::RangedAudioParameter*> openGestures;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqDisplay)
};
