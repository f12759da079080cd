#pragma once

#include "RenderOptions.h"

namespace varneq::render
{
// Renders options.input through a fresh VarnEQProcessor into options.output the way a host bounces
// a track offline: main bus in = out with the file's channel count, no sidechain, non-realtime mode,
// one fixed block size. The output is written to a temporary file beside the target and renamed
// only when everything has succeeded, so a failure leaves no partial file behind.
juce::Result renderFile (const RenderOptions& options);
} // namespace varneq::render
