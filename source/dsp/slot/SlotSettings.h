/*
 * read loads each field of the atomic record once into a fresh copy, falls back to a per-field
 * value for non-finite floats, then clamps, so engines never touch the shared record mid-block.
 */
#pragma once

#include "BandControlRecord.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <array>

namespace varneq
{
// One block's copy of a band's control record, read once at the start of the block. Every value is
// made finite and brought into the range the engines can take, so that no record, however odd,
// can push a slot outside its limits.
struct SlotSettings
{
    // The member values are what a default-constructed copy holds before read fills it.
    int kind = 0;
    float freq = 1000.0f, q = 1.0f, aux1 = 0.0f, aux2 = 0.5f;
    float gainMinusOne = 0.0f;
    bool parallel = false;
    float latencyMs = 0.0f, foldTime = 0.0f, delayMs = 0.0f;
    int fftOrder = 11, transientSetting = 0, filterType = 0, cutOrder = 1;
    std::array<float, 4> subFreq { { 1000.0f, 1000.0f, 1000.0f, 1000.0f } };
    std::array<float, 4> subDelay {};
    float subQ = 3.0f;
    float shapeFoldAmount = -1.0f, feedback = 0.0f;
    bool fastPath = false;
    int fadeDir = 0;
    float fadeTarget = 1.0f;

    static SlotSettings read (const BandControlRecord& r) noexcept
    {
        using fastmath::clampf;
        using fastmath::finiteOr;
        constexpr auto relaxed = std::memory_order_relaxed;
        constexpr float maxMs = 100000.0f;

        SlotSettings s;
        // kind alone is loaded with acquire; if the writer stores it with release, every field
        // written before that store is visible to the relaxed loads that follow.
        s.kind = std::clamp (r.kind.load (std::memory_order_acquire), 0, 8);
        s.freq = clampf (finiteOr (r.freqMod.load (relaxed), 1000.0f), 1.0f, 100000.0f);
        s.q = clampf (finiteOr (r.qMod.load (relaxed), 1.0f), 0.01f, 100.0f);
        s.aux1 = clampf (finiteOr (r.aux1Mod.load (relaxed), 0.0f), 0.0f, 1.0f);
        s.aux2 = clampf (finiteOr (r.aux2Mod.load (relaxed), 0.5f), 0.0f, 1.0f);
        // Stored as gain minus one, so the clamp allows gain factors from 0 up to 64.
        s.gainMinusOne = clampf (finiteOr (r.gainMinusOne.load (relaxed), 0.0f), -1.0f, 63.0f);
        s.parallel = r.parallel.load (relaxed);
        s.latencyMs = clampf (finiteOr (r.latencyMs.load (relaxed), 0.0f), 0.0f, maxMs);
        // Unlike the other times, fold time may be negative; its range is symmetric around zero.
        s.foldTime = clampf (finiteOr (r.foldTime.load (relaxed), 0.0f), -maxMs, maxMs);
        s.delayMs = clampf (finiteOr (r.delayMs.load (relaxed), 0.0f), 0.0f, maxMs);
        // Integer settings are clamped the same way: fftOrder 7..14, transientSetting 0..3,
        // filterType 0..5, cutOrder 1..4.
        s.fftOrder = std::clamp (r.fftOrder.load (relaxed), 7, 14);
        s.transientSetting = std::clamp (r.transientSetting.load (relaxed), 0, 3);
        s.filterType = std::clamp (r.filterType.load (relaxed), 0, 5);
        s.cutOrder = std::clamp (r.cutOrder.load (relaxed), 1, 4);
        for (size_t k = 0; k < 4; ++k)
        {
            // A non-finite sub-frequency falls back to the band's own frequency, already clamped
            // above, rather than to a fixed value.
            s.subFreq[k] = clampf (finiteOr (r.subFreq[k].load (relaxed), s.freq), 1.0f, 100000.0f);
            s.subDelay[k] = clampf (finiteOr (r.subDelay[k].load (relaxed), 0.0f), 0.0f, maxMs);
        }
        s.subQ = clampf (finiteOr (r.subQ.load (relaxed), 3.0f), 0.01f, 100.0f);
        s.shapeFoldAmount = clampf (finiteOr (r.shapeFoldAmount.load (relaxed), -1.0f), -1.0f, 1.0f);
        // Feedback stops at 0.98, below one, so loop gain can never reach unity.
        s.feedback = clampf (finiteOr (r.feedback.load (relaxed), 0.0f), 0.0f, 0.98f);
        s.fastPath = r.fastPath.load (relaxed);
        // Any fade direction outside -1..1 is brought to its nearest end.
        s.fadeDir = std::clamp (r.fadeDir.load (relaxed), -1, 1);
        s.fadeTarget = clampf (finiteOr (r.fadeTarget.load (relaxed), 1.0f), 0.0f, 1.0f);
        return s;
    }
};
} // namespace varneq
