#pragma once

#include "EnvFollower.h"
#include "GrandAssignList.h"
#include "GrandLfo.h"
#include "ModSources.h"
#include "params/Parameters.h"

#include <array>
#include <atomic>

namespace varneq
{
// The modulation sums of one moment for every target the engine reads, gathered in one pass over
// the assignment list (each target's sum adds its assignments in list order).
struct ModulationSums
{
    std::array<std::array<double, params::kNumBandParams>, params::kNumBands> band {};
    std::array<double, params::kNumGlobalParams> global {};
    std::array<double, mod::kNumFollowers> followerAttack {}, followerRelease {};

    double forBand (int b, params::BandParam p) const noexcept { return band[(size_t) b][(size_t) p]; }
    double forGlobal (params::Global g) const noexcept { return global[(size_t) g]; }
};

// The modulation model: five LFOs, three envelope followers, the four macros (whose base values are
// host parameters) and the assignment list, with the rules that evaluate sources and depths.
//
// Threads: the assignment list is changed only on the message thread (see GrandAssignList); its
// readers here (grandValue for a macro, effDepth, the sums) must run on the message thread or hold
// the tick lock. LFO and follower fields are atomics and may be read anywhere.
class ModulationModel
{
public:
    enum class AddResult
    {
        refused,   // the source may not modulate this target
        refreshed, // the pair existed; its depth is back at 0.5
        added      // a new row was appended
    };

    explicit ModulationModel (const TickLock& tickLock) : assigns (tickLock) {}

    // The live values of the parameters macro1..macro4 (nullptr reads as 0).
    void setMacroHandles (const std::array<std::atomic<float>*, mod::kNumMacros>& handles) noexcept
    {
        macroHandles = handles;
    }

    GrandLfo& lfo (int index) noexcept { return lfos[(size_t) juce::jlimit (0, mod::kNumLfos - 1, index)]; }
    const GrandLfo& lfo (int index) const noexcept { return lfos[(size_t) juce::jlimit (0, mod::kNumLfos - 1, index)]; }
    EnvFollower& follower (int index) noexcept { return followers[(size_t) juce::jlimit (0, mod::kNumFollowers - 1, index)]; }
    const EnvFollower& follower (int index) const noexcept
    {
        return followers[(size_t) juce::jlimit (0, mod::kNumFollowers - 1, index)];
    }

    GrandAssignList& assignments() noexcept { return assigns; }
    const GrandAssignList& assignments() const noexcept { return assigns; }

    // A source's current value: LFOs -1..1, macros and followers 0..1, anything else 0.
    float grandValue (int source) const noexcept;

    // A source's value as it drives a target: LFOs mapped to 0..1, the others as they are.
    float unipolarValue (int source) const noexcept;

    // The depth of an assignment after its auxiliary source.
    float effDepth (const GrandAssign& assign) const noexcept;

    // The sum of effDepth x unipolar source value over the active assignments to one target.
    // Summed in double so that absurd stored depths cannot overflow to infinity. A target that
    // resolves to nothing sums to 0.
    double modulationSum (const ModTarget& target) const noexcept;

    // The sums of every band and global target, LFO rates aside, in one pass.
    void collectSums (ModulationSums& sums) const noexcept;

    // Whether an active assignment targets LFO k's rate, and the sum of those assignments. The LFOs
    // advance one after the other, so this is asked for each as its turn comes.
    bool lfoRateModulation (int lfo, double& sum) const noexcept;

    // True when at least one assignment contributes something.
    bool anyActive() const noexcept;

    // Whether follower k has to run: the editor shows it, or an assignment uses it as source or
    // auxiliary source.
    bool followerInUse (int follower, bool editorOpen) const noexcept;

    // Adds a (source, target) pair with depth 0.5 or refreshes an existing one; refuses macro targets
    // for every source but an LFO, and a follower's own attack and release times.
    AddResult addAssign (int source, const juce::String& param);

    // Clears the list and returns the LFOs to their initial state (the feel setting stays).
    void resetLfos();

private:
    float macroBase (int macro) const noexcept;
    // A macro's value with the LFOs that modulate it by their plain depths (no auxiliary sources),
    // which is how a macro is read when it serves as an auxiliary source.
    float macroWithPlainDepths (int macro) const noexcept;
    float auxiliaryValue (int source) const noexcept;

    std::array<GrandLfo, mod::kNumLfos> lfos;
    std::array<EnvFollower, mod::kNumFollowers> followers;
    GrandAssignList assigns;
    std::array<std::atomic<float>*, mod::kNumMacros> macroHandles {};
};
} // namespace varneq
