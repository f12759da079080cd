/*
 * Drives every registered panel from one timer: each tick reads all bands once into the shared
 * frame, hands it to the panels and picks the next interval. wake and requestFastFrames push a
 * fast-rate deadline forward; once it passes, the steady rate holds while a panel has reported
 * movement within the last second, then the idle rate takes over.
 */
#include "editor/shell/EditorClock.h"

#include <algorithm>

namespace
{
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }
// A little under the steady interval, so that timer jitter never skips the panels' turn.
constexpr double kPanelsEveryMs = 30.0;
// Input holds the fast rate for 500 ms and a request for 100 ms; std::max keeps a later deadline
// from being shortened.
constexpr double kFastAfterInputMs = 500.0, kFastAfterRequestMs = 100.0;
} // namespace

EditorClock::EditorClock (VarnEQProcessor& p) : processor (p)
{
    lastMovementMs = nowMs();
    startTimer (intervalMs);
}

EditorClock::~EditorClock() { stopTimer(); }

void EditorClock::add (FramePanel& panel)
{
    if (std::find (panels.begin(), panels.end(), &panel) == panels.end())
        panels.push_back (&panel);
}

void EditorClock::remove (FramePanel& panel) { panels.erase (std::remove (panels.begin(), panels.end(), &panel), panels.end()); }

void EditorClock::wake()
{
    const double now = nowMs();
    lastMovementMs = now;
    fastUntilMs = std::max (fastUntilMs, now + kFastAfterInputMs);
    setInterval (kFastMs);
}

void EditorClock::requestFastFrames()
{
    const double now = nowMs();
    lastMovementMs = now;
    fastUntilMs = std::max (fastUntilMs, now + kFastAfterRequestMs);
    setInterval (kFastMs);
}

void EditorClock::timerCallback() { frameNow (false); }

void EditorClock::frameNow (bool panelsDue)
{
    const double now = nowMs();
    ++frame.number;
    // At 16 ms ticks the panels are due every other frame (32 ms after the last); at 33 ms ticks
    // they are due on each one.
    frame.panelsDue = panelsDue || now - lastPanelsMs >= kPanelsEveryMs;
    if (frame.panelsDue)
        lastPanelsMs = now;
    processor.getBandViews (frame.bands.data());

    bool moving = false;
    // A panel may remove another (or itself) while the frame runs: iterate over a copy of the list.
    const auto current = panels;
    for (auto* panel : current)
        if (std::find (panels.begin(), panels.end(), panel) != panels.end())
            moving = panel->editorFrame (frame) || moving;

    if (moving)
        lastMovementMs = now;
    if (now < fastUntilMs)
        setInterval (kFastMs);
    else if (now - lastMovementMs < kStillSecondsBeforeIdle * 1000.0)
        setInterval (kSteadyMs);
    else
        setInterval (kIdleMs);
}

void EditorClock::setInterval (int ms)
{
    // Restarting resets the countdown, so the timer restarts only on a new interval or when it has
    // stopped.
    if (ms != intervalMs || ! isTimerRunning())
    {
        intervalMs = ms;
        startTimer (ms);
    }
}
