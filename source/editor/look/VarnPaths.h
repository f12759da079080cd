#pragma once

#include <juce_graphics/juce_graphics.h>

// Path builders shared by the editor's panels.

// A rectangle whose corners are quarter superellipses of exponent 5, each of 10 segments; the radius
// is clamped to half the smaller side, so an oversized radius gives a stadium. Closed, clockwise.
juce::Path varnSquircle (juce::Rectangle<float> r, float radius);

// The icon of band shape `shape` (params::Shape, Bell .. Notch) fitted to r, an open polyline; any
// other number draws the Bell.
juce::Path varnShapeMiniPath (int shape, juce::Rectangle<float> r);

// A four-pointed sparkle of radius r around (cx, cy). Closed.
juce::Path varnSparklePath (float cx, float cy, float r);

// The maker's mark: one closed outline, parsed once per process (thread-safe). Users scale it
// uniformly to fit a box.
const juce::Path& braskLogo();
