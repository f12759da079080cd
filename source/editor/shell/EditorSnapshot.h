#pragma once

#include "PluginProcessor.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

class VarnEQContent;

// Off-screen pictures of the editor, for the snapshot tool and the rendering tests.
namespace varneq::snapshot
{
// Loads a state file into the processor: a host state block (as the plug-in saves it) or the XML of
// a preset. False when the file is missing or neither.
bool loadStateFile (VarnEQProcessor&, const juce::File& file);

// Builds an editor for the processor (skin and settings from its state tree), sizes it to `width`
// (snapped to an allowed width) and paints it, with every timer's first pass done, into an image of
// the window's size. `prepare`, when given, runs on the content just before painting (to open a page).
juce::Image renderEditor (VarnEQProcessor&, int width, const std::function<void (VarnEQContent&)>& prepare = {});
} // namespace varneq::snapshot
