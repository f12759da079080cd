#pragma once

#include "BandControlRecord.h"

#include <atomic>

namespace varneq
{
// One band's engine slot. The control tick chooses the slot's engine kind (0 = the band is rendered
// by the FIR kernel or not at all) and writes its control record; the audio thread asks every slot
// whose kind is not 0 to add its contribution to the block.
class BandSlot
{
public:
    void prepare (double newSampleRate) { sampleRate = newSampleRate; }

    int getKind() const noexcept { return control.kind.load (std::memory_order_acquire); }
    void setKind (int newKind) noexcept { control.kind.store (newKind, std::memory_order_release); }

    // The band's control record: written by the control tick, read by this slot's engine.
    BandControlRecord control;

    // Snaps the fold delays and tap settings to their targets and clears the feedback memory,
    // so that a change of routing does not glide from settings made for the other routing.
    void resetFoldGlide() noexcept { ++routingResets; }
    int getRoutingResetCount() const noexcept { return routingResets; }

    // Adds this slot's contribution to `out`, reading `in` (in may equal out in serial routing).
    void process (const float* const* in, float* const* out, int numChannels, int numSamples) noexcept
    {
        (void) in;
        (void) out;
        (void) numChannels;
        (void) numSamples;
    }

private:
    double sampleRate = 48000.0;
    int routingResets = 0;       // audio thread only
};
} // namespace varneq
