#pragma once

#include "PluginProcessor.h"
#include "editor/look/ValueControls.h"
#include "editor/look/VarnColours.h"
#include "editor/shell/EditorClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <optional>

// The output controls at the bottom right of the editor: input and output gain (with SHIFT gain
// compensation between them), dry/wet mix with its lock, auto gain, band routing, bypass, the
// three-state clipper, linear phase and zero latency, and the latency readout. 331 x 102, drawn in
// the chrome look; its timer keeps running while the footer hides it.
class MasterSection : public juce::Component, public FramePanel
{
public:
    MasterSection (VarnEQProcessor&, const varncolours::Skin&);
    ~MasterSection() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // What the timer reads from the engine; tests may replace them.
    std::function<double()> latencyMs;
    std::function<bool()> fftFoldInUse;

    // One timer step, also run at construction so the first paint shows current texts.
    void refresh();
    // The clock's frame: a refresh when the panels are due (the section never moves by itself).
    bool editorFrame (const EditorFrame& frame) override
    {
        if (frame.panelsDue)
            refresh();
        return false;
    }

    // "LATENCY 23.20 ms" (two decimals) or "ZERO LATENCY".
    static juce::String latencyText (double latencyMs, bool zeroLatency);

    // A gain knob that knows whether a pointer is dragging it with SHIFT held (a SHIFT drag is also
    // the fine drag every ValueSlider has, so the compensated pair moves finely together).
    class GainKnob : public ValueSlider
    {
    public:
        bool isShiftDragging() const noexcept { return dragging && shiftHeld; }
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        bool dragging = false, shiftHeld = false;
    };

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void stepClipper();
    void setPlainValue (const char* id, float value);

    // The values the timer's texts and states are made of, as last shown.
    struct Readout
    {
        bool zeroLat, fftFold, clipOn, clipHard;
        double latencyMs, in, out, mix;
        bool operator== (const Readout& o) const
        {
            return zeroLat == o.zeroLat && fftFold == o.fftFold && clipOn == o.clipOn && clipHard == o.clipHard
                   && latencyMs == o.latencyMs && in == o.in && out == o.out && mix == o.mix;
        }
    };

    VarnEQProcessor& processor;
    const varncolours::Skin& skin;
    std::atomic<float>* const zeroLatValue;
    std::atomic<float>* const clipOnValue;
    std::atomic<float>* const clipModeValue;
    std::optional<Readout> shown;
    GainKnob outKnob, inKnob;
    ValueSlider mixKnob;
    juce::TextButton lockButton, autoGainButton { "AUTO GAIN" }, routeButton, bypassButton { "BYPASS" },
        clipButton { "SOFT" }, zeroLatButton { "0-LAT" }, linPhaseButton { "LIN PHASE" };
    juce::Label outLabel, inLabel, mixLabel, latencyLabel;

    std::unique_ptr<SliderAttachment> outAttachment, inAttachment, mixAttachment;
    std::unique_ptr<ButtonAttachment> agcAttachment, serialAttachment, bypassAttachment, zeroLatAttachment,
        linPhaseAttachment;

    double dragStartIn = 0.0, dragStartOut = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterSection)
};
