/*
 * Steps the modulation sources held in a ModulationModel, reading each source's settings and
 * writing its results back into the same atomics. advanceLfos, restartLfos, updateFollowerTimes
 * and updateFollowersInUse run on the control tick and only touch LFO phase and value, follower
 * effective times and in-use flags. runFollowerDetectors runs on the audio thread and hands each
 * follower's state to EnvelopeDetector for the block.
 */
#include "modulation/SourceClock.h"

#include "modulation/EnvelopeDetector.h"
#include "modulation/LfoClock.h"

#include <cmath>

namespace varneq::sourceclock
{
void advanceLfos (ModulationModel& model, double dt, bool playing, double hostTime, double bpm) noexcept
{
    for (int k = 0; k < mod::kNumLfos; ++k)
    {
        auto& lfo = model.lfo (k);
        const int sync = lfo.sync.load();
        const int feel = lfo.smod.load();
        // The unmodulated rate comes from the sync mode, the free rate, the feel setting and the
        // tempo. It is recomputed every tick, so a tempo change takes effect on the next step.
        double rate = lfoclock::baseRate (sync, lfo.rate.load(), feel, bpm);

        double mod = 0.0;
        // lfoRateModulation reports whether any assignment drives this LFO's rate and writes the
        // summed amount into mod. That sum is clamped to -1..1 before it reaches modulatedRate.
        const bool rateModulated = model.lfoRateModulation (k, mod);
        if (rateModulated)
            rate = lfoclock::modulatedRate (sync, lfo.rate.load(), feel, bpm, juce::jlimit (-1.0, 1.0, mod));

        double phase;
        // Locking the phase to host time gives the same phase at the same song position on every
        // playback. For example, rate 0.5 Hz at 3.2 s gives 1.6 cycles, whose fractional part 0.6
        // is the phase. A negative product is wrapped up into 0..1.
        if (! rateModulated && playing)
        {
            phase = lfoclock::frac (rate * hostTime);
            if (phase < 0.0)
                phase += 1.0;
        }
        else
            phase = lfoclock::frac (lfo.phase.load() + rate * dt);

        lfo.phase.store (phase);
        lfo.value.store (lfoclock::waveValue (lfo.wave.load(), phase, lfo.table));
    }
}

void restartLfos (ModulationModel& model) noexcept
{
    // Only the phase is reset; the stored value keeps its old reading until the next advanceLfos
    // recomputes it.
    for (int k = 0; k < mod::kNumLfos; ++k)
        model.lfo (k).phase.store (0.0);
}

void updateFollowerTimes (ModulationModel& model, const ModulationSums& sums) noexcept
{
    for (int k = 0; k < mod::kNumFollowers; ++k)
    {
        auto& f = model.follower (k);
        const double attack = f.attack.load();
        const double release = f.release.load();
        const double atkMod = sums.followerAttack[(size_t) k];
        const double relMod = sums.followerRelease[(size_t) k];

        // The modulated time moves geometrically between the base time and its limit. For example,
        // attack 0.01 s with +0.5 gives 0.01 * 100^0.5 = 0.1 s.
        const double a = atkMod != 0.0 ? attack * std::pow (atkMod < 0.0 ? attack / 0.001 : 1.0 / attack, atkMod) : attack;
        const double r = relMod != 0.0 ? release * std::pow (relMod < 0.0 ? release / 0.05 : 5.0 / release, relMod)
                                       : release;
        // A zero base time makes the power non-finite, so the unmodulated time is used instead.
        // The result is then clamped to the same limits the formulas aim for.
        f.attackEff.store ((float) juce::jlimit (0.001, 1.0, std::isfinite (a) ? a : attack));
        f.releaseEff.store ((float) juce::jlimit (0.05, 5.0, std::isfinite (r) ? r : release));
    }
}

void updateFollowersInUse (ModulationModel& model, bool editorOpen) noexcept
{
    for (int k = 0; k < mod::kNumFollowers; ++k)
        model.follower (k).inUse.store (model.followerInUse (k, editorOpen));
}

void runFollowerDetectors (ModulationModel& model, const float* const* main, const float* const* sidechain,
                           int numSamples, double sampleRate) noexcept
{
    for (int k = 0; k < mod::kNumFollowers; ++k)
    {
        auto& follower = model.follower (k);
        const bool useSidechain = follower.sidechain.load (std::memory_order_relaxed) && sidechain[0] != nullptr;
        const auto* const* source = useSidechain ? sidechain : main;
        // The detector is given channels 0 and 1 of whichever input was chosen.
        EnvelopeDetector::process (follower, source[0], source[1], numSamples, sampleRate);
    }
}
} // namespace varneq::sourceclock
