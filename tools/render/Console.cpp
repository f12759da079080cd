/*
 * Prints one-line messages to stderr with the tool's prefix, and draws a progress bar there that
 * rewrites itself in place with a carriage return. The bar is redrawn only when the whole
 * percentage changes. finish, which the destructor also runs, completes the bar at 100% and ends
 * its line exactly once.
 */
#include "Console.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace varneq::render
{
namespace
{
void printLine (const char* kind, const juce::String& message)
{
    // Messages stay on one line whatever the text they quote contains.
    const auto oneLine = message.replaceCharacters ("\r\n", "  ");
    std::fprintf (stderr, "varneq-render: %s: %s\n", kind, oneLine.toRawUTF8());
    std::fflush (stderr);
}
} // namespace

void printError (const juce::String& message)
{
    printLine ("error", message);
}

void printWarning (const juce::String& message)
{
    printLine ("warning", message);
}

ProgressBar::ProgressBar (bool worthShowing) : enabled (worthShowing && ::isatty (STDERR_FILENO) != 0)
{
}

ProgressBar::~ProgressBar()
{
    finish();
}

void ProgressBar::update (int64_t workDone, int64_t totalWork)
{
    if (! enabled || finished)
        return;

    // Whole percent: 1234 of 5000 gives 123400 / 5000 = 24. A total of 0 divides by 1 instead, and
    // the clamp holds any overshoot at 100.
    const int percent = (int) std::clamp<int64_t> (workDone * 100 / std::max<int64_t> (1, totalWork), 0, 100);
    if (percent != lastPercent)
        draw (percent);
}

void ProgressBar::finish()
{
    if (! enabled || finished)
        return;

    if (lastPercent != 100)
        draw (100);
    std::fputc ('\n', stderr);
    std::fflush (stderr);
    finished = true;
}

void ProgressBar::draw (int percent)
{
    constexpr int width = 40;
    // At 37% the bar holds 37 * 40 / 100 = 14 '#' characters.
    const int filled = percent * width / 100;

    char bar[width + 1];
    for (int i = 0; i < width; ++i)
        bar[i] = i < filled ? '#' : '-';
    bar[width] = 0;

    std::fprintf (stderr, "\rrendering [%s] %3d%%", bar, percent);
    std::fflush (stderr);
    lastPercent = percent;
}
} // namespace varneq::render
