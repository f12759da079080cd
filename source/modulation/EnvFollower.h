#pragma once

#include <atomic>

namespace varneq
{
// One of the three envelope followers (source 9 + slot). The user's times and switches are written
// by the editor; the control tick derives the effective times and the in-use flag; the detector on
// the audio thread reads those and publishes the value. Every field is its own atomic.
struct EnvFollower
{
    static constexpr float kDefaultAttack = 0.01f;
    static constexpr float kDefaultRelease = 0.2f;
    // The ranges the editor's knobs write; stored states are held to them as well.
    static constexpr float kMinAttack = 0.001f;
    static constexpr float kMaxAttack = 1.0f;
    static constexpr float kMinRelease = 0.05f;
    static constexpr float kMaxRelease = 5.0f;

    enum Mode
    {
        level,
        transientPops
    };

    std::atomic<float> attack { kDefaultAttack };      // seconds; editor writes, tick reads
    std::atomic<float> release { kDefaultRelease };    // seconds; editor writes, tick reads
    std::atomic<float> attackEff { kDefaultAttack };   // after modulation; tick writes, detector reads
    std::atomic<float> releaseEff { kDefaultRelease }; // after modulation; tick writes, detector reads
    std::atomic<int> mode { level };                   // editor writes, detector reads
    std::atomic<bool> sidechain { false };             // editor writes, detector reads
    std::atomic<float> value { 0.0f };                 // 0..1; detector writes, everyone reads
    std::atomic<bool> inUse { false };                 // tick writes, detector reads
    float fastLevel = 0.0f;                            // detector state; audio thread only
    float slowLevel = 0.0f;                            // detector state; audio thread only
};
} // namespace varneq
