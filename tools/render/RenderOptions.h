#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace varneq::render
{
// One --set ID=VALUE, kept as text until the processor can say what the identifier means.
struct ParameterSetting
{
    juce::String id;
    juce::String value;
};

// Everything the command line asks for. Paths that were not given are default-constructed files.
struct RenderOptions
{
    juce::File input;
    juce::File output;
    juce::File presetFile;
    juce::String factoryPreset; // --preset NAME naming a factory preset (when no such file exists)
    juce::File stateFile;
    juce::File saveStateFile;
    std::vector<ParameterSetting> settings; // in command-line order
    int soloBand = 0;    // --solo N: band N (1..20, as the editor numbers them) soloed; 0 for none
    int deltaBand = 0;   // --delta N: band N's delta; 0 for none
    juce::String abSlot; // --ab A|B: the A/B slot to render, "A" or "B"; empty keeps the one the state plays
    int blockSize = 512;
    int bitDepth = 32;
    bool compensate = false;
    bool listParams = false;
    bool listPresets = false;
    bool showHelp = false;
};

// Parses the arguments after the program name. On failure the result carries a one-line reason.
juce::Result parseCommandLine (const juce::StringArray& args, RenderOptions& options);

// The usage text printed by --help.
juce::String usageText();
} // namespace varneq::render
