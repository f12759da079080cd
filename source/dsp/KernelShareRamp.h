#pragma once

#include <algorithm>
#include <atomic>

namespace varneq
{
// How the FIR stage's output was made up over its last block, sample by sample: the crossfade
// position (the new kernel's share, 0..1) and the blend towards the delayed dry signal (0..1), each
// as its value at the block's first sample and a step per sample up to where it stops. The band
// slots that take a band over from the kernel, or hand it back, follow it sample by sample, so a
// handover sounds the same whatever the block size. The FIR stage writes it; the slots read it in the
// same block, after the stage.
struct KernelShareRamp
{
    struct Values
    {
        float positionStart = 1.0f, positionStep = 0.0f;
        float blendStart = 0.0f, blendTarget = 0.0f, blendStep = 0.0f;

        // The position at sample i of the block: it rises linearly and stops at 1.
        float positionAt (int i) const noexcept { return std::clamp (positionStart + (float) i * positionStep, 0.0f, 1.0f); }

        // The dry blend after sample i: it moves towards its target by a fixed step and stops there.
        float blendAt (int i) const noexcept
        {
            const float travel = (float) (i + 1) * blendStep;
            return blendTarget >= blendStart ? std::min (blendStart + travel, blendTarget)
                                             : std::max (blendStart - travel, blendTarget);
        }

        bool isConstant() const noexcept { return positionStep == 0.0f && (blendStep == 0.0f || blendStart == blendTarget); }
    };

    Values read() const noexcept
    {
        constexpr auto relaxed = std::memory_order_relaxed;
        return { positionStart.load (relaxed), positionStep.load (relaxed), blendStart.load (relaxed),
                 blendTarget.load (relaxed), blendStep.load (relaxed) };
    }

    void write (const Values& v) noexcept
    {
        constexpr auto relaxed = std::memory_order_relaxed;
        positionStart.store (v.positionStart, relaxed);
        positionStep.store (v.positionStep, relaxed);
        blendStart.store (v.blendStart, relaxed);
        blendTarget.store (v.blendTarget, relaxed);
        blendStep.store (v.blendStep, relaxed);
    }

    std::atomic<float> positionStart { 1.0f }, positionStep { 0.0f };
    std::atomic<float> blendStart { 0.0f }, blendTarget { 0.0f }, blendStep { 0.0f };
};
} // namespace varneq
