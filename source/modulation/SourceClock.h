#pragma once

#include "modulation/ModulationModel.h"

namespace varneq::sourceclock
{
// The control-rate motion of the modulation sources, one step per control tick (the tick's thread).

// Moves every LFO by dt seconds: phase-locked to the host's time while it plays and the LFO's rate
// is not modulated, free-running otherwise. LFOs move in order, so an LFO's rate modulation sees
// the LFOs before it already moved in this tick.
void advanceLfos (ModulationModel& model, double dt, bool playing, double hostTimeSeconds, double bpm) noexcept;

// Restarts every LFO at phase 0 (transport start).
void restartLfos (ModulationModel& model) noexcept;

// The followers' effective attack and release times after their modulation: full positive
// modulation reaches 1 s attack or 5 s release, full negative 1 ms or 50 ms.
void updateFollowerTimes (ModulationModel& model, const ModulationSums& sums) noexcept;

// Which followers have to run on the audio thread: all while the editor shows them, otherwise the
// ones some assignment uses.
void updateFollowersInUse (ModulationModel& model, bool editorOpen) noexcept;

// The audio thread's half: runs each follower's detector over the block, on the sidechain where the
// follower asks for it and one is connected (sidechain[0] non-null), else on the main input.
void runFollowerDetectors (ModulationModel& model, const float* const* main, const float* const* sidechain,
                           int numSamples, double sampleRate) noexcept;
} // namespace varneq::sourceclock
