/*
 * Keeps the current run, configuration and step in fixed character buffers, so a signal handler
 * can print them without allocating. setRun, setConfiguration and setStep overwrite the buffers as
 * the validator moves on; describe reads them back as a string. A new configuration clears the
 * step. fail turns a message into a thrown ValidationFailure, and Figures collects the counts that
 * summary formats at the end.
 */
#include "Report.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace varneq::validate
{
namespace
{
// Fixed buffers, so the crash handler needs no allocation.
char runText[512] = "";
char configurationText[512] = "";
char stepText[512] = "";

void copyInto (char* buffer, size_t size, const juce::String& text)
{
    // snprintf cuts text at the buffer size minus one and always terminates it, so texts longer
    // than 511 bytes are shortened.
    std::snprintf (buffer, size, "%s", text.toRawUTF8());
}

void writeText (const char* text)
{
    const auto length = std::strlen (text);
    // The result is ignored: a crashing process has nowhere else to report a failed write.
    [[maybe_unused]] const auto written = ::write (STDERR_FILENO, text, length);
}

// Writes straight to the standard error descriptor, then ends with _exit and status 3, which skips
// exit handlers and stream flushing.
extern "C" void onCrash (int signalNumber)
{
    writeText ("\nvarneq-validate: CRASH (signal ");
    char number[16];
    std::snprintf (number, sizeof (number), "%d", signalNumber);
    writeText (number);
    writeText (")\n  run: ");
    writeText (runText);
    writeText ("\n  configuration: ");
    writeText (configurationText);
    writeText ("\n  step: ");
    writeText (stepText);
    writeText ("\n");
    ::_exit (3);
}
} // namespace

void fail (const juce::String& message)
{
    throw ValidationFailure (message.toStdString());
}

void StepTracker::setRun (const juce::String& runDescription) { copyInto (runText, sizeof (runText), runDescription); }

void StepTracker::setConfiguration (const juce::String& configuration)
{
    copyInto (configurationText, sizeof (configurationText), configuration);
    // Cleared so that a crash before the first step shows no step left over from the previous
    // configuration.
    stepText[0] = 0;
}

void StepTracker::setStep (const juce::String& step, int64_t block)
{
    // The default block of -1 leaves the block number out.
    copyInto (stepText, sizeof (stepText), block >= 0 ? step + ", block " + juce::String (block) : step);
}

juce::String StepTracker::describe()
{
    return "  run: " + juce::String (runText) + "\n  configuration: " + juce::String (configurationText) + "\n  step: "
           + juce::String (stepText);
}

void StepTracker::installCrashHandler()
{
    // Fatal signals and aborts all go to the same handler.
    for (int s : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT })
        std::signal (s, onCrash);
}

int Figures::parametersTouched() const
{
    int count = 0;
    // Counts the parameters flagged at least once, out of the 395 slots.
    for (bool t : touched)
        count += t ? 1 : 0;
    return count;
}

juce::String Figures::summary() const
{
    juce::String s;
    s << "  configurations run: " << configurations << " (mono ones run in stereo, the only layout the format offers: "
      << skippedLayouts << ")\n";
    s << "  plug-in instances created: " << instances << "\n";
    s << "  blocks processed: " << blocks << " (" << samples << " samples per channel)\n";
    s << "  parameter changes: " << changes << " (" << changesWithGesture << " inside gestures, " << changesInsideBlocks
      << " between sub-blocks); parameters touched: " << parametersTouched() << " of " << (int) touched.size() << "\n";
    s << "  state round trips: " << roundTrips << ", states from other instances: " << foreignStates << "\n";
    s << "  silence checks: " << silenceChecks << ", host bypass toggles: " << hostBypassToggles << "\n";
    s << "  blocks checked against +36 dBFS: " << blocksAtFixedCeiling << ", against a higher bound the parameters "
      << "allow: " << blocksAtRaisedCeiling << "; blocks with a Runaway Res band on: " << blocksWithRunawayRes << "\n";
    s << "  loudest block: " << juce::String (loudestDbfs, 1) << " dBFS\n";
    s << "  automatic smooth-fold switches seen across state loads: " << automaticSmoothFoldSwitches << "\n";
    return s;
}
} // namespace varneq::validate
