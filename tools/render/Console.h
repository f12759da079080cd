#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace varneq::render
{
// One line on stderr, prefixed with the tool's name: "varneq-render: error: ...".
void printError (const juce::String& message);
void printWarning (const juce::String& message);

// A progress bar on stderr, drawn only when stderr is a terminal and the job is long enough to be
// worth watching; otherwise every call does nothing, so pipes and logs stay clean.
class ProgressBar
{
public:
    explicit ProgressBar (bool worthShowing);
    ~ProgressBar();

    void update (int64_t workDone, int64_t totalWork);
    void finish();

private:
    void draw (int percent);

    bool enabled;
    int lastPercent = -1;
    bool finished = false;
};
} // namespace varneq::render
