#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <array>
#include <stdexcept>

// How the validator says what it did and where it failed.
namespace varneq::validate
{
// A failed check: what was expected and what happened. The current step (below) says where.
struct ValidationFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail (const juce::String& message);

// Where the run is: the configuration, the step within it and the block. Kept in a fixed buffer so
// that a crash handler can print it.
class StepTracker
{
public:
    static void setRun (const juce::String& runDescription);
    static void setConfiguration (const juce::String& configuration);
    static void setStep (const juce::String& step, int64_t block = -1);
    static juce::String describe();

    // Prints the current step and the run's seed if the plug-in crashes the process.
    static void installCrashHandler();
};

// Figures the run reports at the end.
struct Figures
{
    int configurations = 0;
    int skippedLayouts = 0;
    int instances = 0;
    int64_t blocks = 0;
    int64_t samples = 0;
    int64_t changes = 0;
    int64_t changesWithGesture = 0;
    int64_t changesInsideBlocks = 0;
    std::array<bool, 395> touched {}; // which parameters were changed at least once
    int roundTrips = 0;
    int foreignStates = 0;
    int silenceChecks = 0;
    int hostBypassToggles = 0;
    int automaticSmoothFoldSwitches = 0;
    int64_t blocksAtFixedCeiling = 0;
    int64_t blocksAtRaisedCeiling = 0;
    int64_t blocksWithRunawayRes = 0;
    float loudestDbfs = -200.0f;

    int parametersTouched() const;
    juce::String summary() const;
};
} // namespace varneq::validate
