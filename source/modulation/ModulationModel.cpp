/*
 * Evaluates modulation sources and assignment depths and gathers per-target sums. grandValue gives
 * the raw value of a source, and a macro adds the LFO modulation aimed at it to its host value.
 * effDepth scales a row's depth by its auxiliary source, and modulationSum, collectSums and
 * lfoRateModulation each add effDepth times the source's unipolar value over the active rows.
 */
#include "ModulationModel.h"

#include <cmath>

namespace varneq
{
namespace
{
bool targetsMacro (const GrandAssign& a, int macro) noexcept
{
    return a.target.is (ModTarget::Kind::global, (int) params::Global::macro1 + macro);
}

float finiteOrZero (float v) noexcept { return std::isfinite (v) ? v : 0.0f; }
} // namespace

float ModulationModel::macroBase (int macro) const noexcept
{
    auto* handle = macroHandles[(size_t) macro];
    // A non-finite host value reads as 0.
    return handle != nullptr ? finiteOrZero (handle->load (std::memory_order_relaxed)) : 0.0f;
}

float ModulationModel::grandValue (int source) const noexcept
{
    // Followers and negative numbers are settled before any indexing, so an out-of-range source
    // returns 0 without touching an array.
    if (source >= mod::kFirstFollower)
        return mod::isFollower (source) ? followers[(size_t) (source - mod::kFirstFollower)].value.load() : 0.0f;
    if (source < 0)
        return 0.0f;
    if (mod::isLfo (source))
        return lfos[(size_t) source].value.load();

    const int macro = source - mod::kFirstMacro;
    double sum = macroBase (macro);
    // Only LFO rows add to a macro, and the sum is clamped to 0..1. Base 0.8 plus depth 0.5 with
    // the LFO at its top (unipolar 1.0) gives 1.3, which reads as 1.0.
    for (const auto& a : assigns)
        if (mod::isLfo (a.source) && a.isActive() && targetsMacro (a, macro))
            sum += (double) effDepth (a) * mod::lfoToUnipolar (lfos[(size_t) a.source].value.load());
    return (float) juce::jlimit (0.0, 1.0, sum);
}

float ModulationModel::unipolarValue (int source) const noexcept
{
    const float v = grandValue (source);
    return mod::isLfo (source) ? mod::lfoToUnipolar (v) : v;
}

float ModulationModel::macroWithPlainDepths (int macro) const noexcept
{
    double sum = macroBase (macro);
    // Plain depths break the cycle effDepth, auxiliaryValue, grandValue of a macro, effDepth
    // again.
    for (const auto& a : assigns)
        if (mod::isLfo (a.source) && a.depth != 0.0f && targetsMacro (a, macro))
            sum += (double) a.depth * mod::lfoToUnipolar (lfos[(size_t) a.source].value.load());
    return (float) juce::jlimit (0.0, 1.0, sum);
}

float ModulationModel::auxiliaryValue (int source) const noexcept
{
    if (mod::isLfo (source))
        return mod::lfoToUnipolar (lfos[(size_t) source].value.load());
    if (mod::isMacro (source))
        return macroWithPlainDepths (source - mod::kFirstMacro);
    if (mod::isFollower (source))
        return followers[(size_t) (source - mod::kFirstFollower)].value.load();
    return 0.0f;
}

float ModulationModel::effDepth (const GrandAssign& a) const noexcept
{
    // No auxiliary source, a zero amount, or an auxiliary source equal to the row's own source:
    // the depth is used as it is.
    if (a.auxSrc < 0 || a.auxAmt == 0.0f || a.auxSrc == a.source)
        return a.depth;

    // An auxiliary source that is itself what the target changes would modulate itself: a macro
    // scaling a modulation of that macro, an LFO scaling a modulation of its own rate, a follower
    // scaling a modulation of its own times. Those auxiliary sources are ignored.
    // Rows of the list are resolved; a row made elsewhere is resolved here.
    const int self = a.target.resolved ? a.target.selfSource : ModTarget::resolve (a.param).selfSource;
    if (self == a.auxSrc)
        return a.depth;

    const double d = auxiliaryValue (a.auxSrc);
    // Depth 0.5, amount 0.8 and auxiliary value 0.75 give 0.5 + 0.6 = 1.1, which is clamped to
    // 1.0.
    return (float) juce::jlimit (-1.0, 1.0, (double) a.depth + (double) a.auxAmt * d);
}

double ModulationModel::modulationSum (const ModTarget& target) const noexcept
{
    if (target.kind == ModTarget::Kind::none)
        return 0.0;
    double sum = 0.0;
    for (const auto& a : assigns)
        if (a.isActive() && a.target.kind == target.kind && a.target.band == target.band
            && a.target.index == target.index)
            sum += (double) effDepth (a) * unipolarValue (a.source);
    return sum;
}

void ModulationModel::collectSums (ModulationSums& sums) const noexcept
{
    // Every slot is reset before summing, so sums from an earlier call never carry over.
    sums = {};
    for (const auto& a : assigns)
    {
        if (! a.isActive())
            continue;
        const auto& t = a.target;
        double* slot = nullptr;
        switch (t.kind)
        {
            case ModTarget::Kind::band: slot = &sums.band[(size_t) t.band][(size_t) t.index]; break;
            case ModTarget::Kind::global: slot = &sums.global[(size_t) t.index]; break;
            case ModTarget::Kind::followerAttack: slot = &sums.followerAttack[(size_t) t.index]; break;
            case ModTarget::Kind::followerRelease: slot = &sums.followerRelease[(size_t) t.index]; break;
            // LFO rates are left out here; lfoRateModulation supplies them for each LFO as it
            // advances.
            case ModTarget::Kind::lfoRate:
            case ModTarget::Kind::none: break;
        }
        if (slot != nullptr)
            *slot += (double) effDepth (a) * unipolarValue (a.source);
    }
}

bool ModulationModel::lfoRateModulation (int lfo, double& sum) const noexcept
{
    bool modulated = false;
    sum = 0.0;
    for (const auto& a : assigns)
        if (a.isActive() && a.target.is (ModTarget::Kind::lfoRate, lfo))
        {
            // Set even when the sum is 0, so a caller can tell a rate that has assignments from
            // one that has none.
            modulated = true;
            sum += (double) effDepth (a) * unipolarValue (a.source);
        }
    return modulated;
}

bool ModulationModel::anyActive() const noexcept
{
    for (const auto& a : assigns)
        if (a.isActive())
            return true;
    return false;
}

bool ModulationModel::followerInUse (int follower, bool editorOpen) const noexcept
{
    if (editorOpen)
        return true;
    const int source = mod::kFirstFollower + follower;
    for (const auto& a : assigns)
        if ((a.source == source && a.depth != 0.0f) || (a.auxSrc == source && a.auxAmt != 0.0f))
            return true;
    return false;
}

ModulationModel::AddResult ModulationModel::addAssign (int source, const juce::String& param)
{
    // Clamped first, so that the refusals and the duplicate check see the source that is stored.
    source = juce::jlimit (0, mod::kNumSources - 1, source);

    // A prefix match, so near-misses such as "macro01" are refused for macro and follower sources
    // too.
    if (source >= mod::kFirstMacro && param.startsWith ("macro"))
        return AddResult::refused;

    if (param.startsWith ("envatk") || param.startsWith ("envrel"))
    {
        const int n = mod::trailingNumber (param);
        // E.g. "envatk1" with source 10 is refused.
        if (n >= 0 && source == n + mod::kFirstFollower)
            return AddResult::refused;
    }

    for (size_t i = 0; i < assigns.size(); ++i)
        if (assigns[i].source == source && assigns[i].param == param)
        {
            // Rows are copied out and written back through set; only the depth changes and the
            // auxiliary settings stay.
            auto row = assigns[i];
            row.depth = 0.5f;
            assigns.set (i, row);
            return AddResult::refreshed;
        }

    GrandAssign row;
    row.source = source;
    row.param = param;
    assigns.append (row);
    return AddResult::added;
}

void ModulationModel::resetLfos()
{
    assigns.clear();
    for (auto& l : lfos)
        l.resetKeepingFeel();
}
} // namespace varneq
