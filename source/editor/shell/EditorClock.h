#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <vector>

// One moment of the plug-in as every panel of the editor sees it in a frame: each band read once.
struct EditorFrame
{
    std::array<varneq::BandView, varneq::params::kNumBands> bands {};
    std::int64_t number = 0;
    // The panels that follow values rather than animate (readouts, buttons, rings) look in about 30
    // times a second: on every frame at the steady rate, every other one at the full rate.
    bool panelsDue = true;
};

// A part of the editor the clock drives. It reads what it shows from the frame (and the processor's
// atomics), repaints only what changed, and answers whether it is moving: something it draws changes
// by itself from frame to frame (an animation, a live source), which keeps the clock from idling.
class FramePanel
{
public:
    virtual ~FramePanel() = default;
    virtual bool editorFrame (const EditorFrame&) = 0;
};

// The editor's one clock: a single timer that takes one snapshot of every band per frame and hands it
// to its panels in the order they were added, so all of them show the same moment and none keeps a
// timer of its own. Full rate (60 frames a second) while a panel moves fast or the user works, 30 while
// something moves slowly, and after a second of stillness 10, until a change, the mouse or the keyboard
// brings it back. Message thread only.
class EditorClock : private juce::Timer
{
public:
    static constexpr int kFastMs = 16, kSteadyMs = 33, kIdleMs = 100;
    static constexpr double kStillSecondsBeforeIdle = 1.0;

    explicit EditorClock (VarnEQProcessor&);
    ~EditorClock() override;

    // Panels are driven in the order they are added; each stays added for the clock's lifetime (they
    // are the members of the content that owns the clock) or until removed.
    void add (FramePanel&);
    void remove (FramePanel&);

    // The user did something (mouse, keyboard): the full rate for a while, from the next frame.
    void wake();
    // A panel animates at the full rate for now (a drag, a zoom, a handle growing).
    void requestFastFrames();

    // Takes a snapshot and runs every panel once, now, the panels' part included (tests and the
    // snapshot tool call it to see a frame at once).
    void runFrame() { frameNow (true); }

    const EditorFrame& lastFrame() const noexcept { return frame; }
    int currentIntervalMs() const noexcept { return intervalMs; }

private:
    void timerCallback() override;
    void frameNow (bool panelsDue);
    void setInterval (int ms);

    VarnEQProcessor& processor;
    std::vector<FramePanel*> panels;
    EditorFrame frame;
    double lastPanelsMs = -1.0e9, lastMovementMs = 0.0, fastUntilMs = 0.0;
    int intervalMs = kFastMs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorClock)
};
