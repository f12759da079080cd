#pragma once

#include "PluginProcessor.h"

// The processor as the plug-in formats publish it: with the factory presets as the host's own program
// list (VST3 programs, LV2 presets), so that a host's preset menu offers them too. Program 0 is
// "Default" (every parameter at its default, no modulation); program i is factory preset i - 1. A
// program loads exactly as the editor loads the preset. The current program is the one whose name
// the state carries, otherwise 0, so a host that sends the current program again changes nothing.
class VarnEQPlugin final : public VarnEQProcessor
{
public:
    VarnEQPlugin();

    int getNumPrograms() override;
    int getCurrentProgram() override;
    const juce::String getProgramName (int index) override;
    void setCurrentProgram (int index) override;

    // The instance most recently made on the calling thread (a format wrapper that needs the
    // processor it has just had created), or nullptr.
    static VarnEQPlugin* lastMadeOnThisThread() noexcept;
};
