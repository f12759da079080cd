/*
 * Turns assignment target strings into ModTarget records. resolve tries global parameter
 * identifiers first, then the numbered LFO-rate and follower-time forms, then band parameters
 * "b<slot>_<name>". selfSourceOf separately reads the prefix and trailing number, so it applies
 * even when the string does not resolve.
 */
#include "modulation/ModTarget.h"

#include "modulation/ModSources.h"
#include "params/ParameterCache.h"

namespace varneq
{
namespace
{
// The number spelled by `digits` if it is a plain decimal without leading zeros below `limit`, else -1.
int exactIndex (const juce::String& digits, int limit)
{
    // Accepts one or two digits without a leading zero, so "07" and "3a" give -1, and "19" below a
    // limit of 20 gives 19.
    if (digits.isEmpty() || digits.length() > 2 || ! digits.containsOnly ("0123456789")
        || (digits.length() > 1 && digits[0] == '0'))
        return -1;
    const int n = digits.getIntValue();
    return n < limit ? n : -1;
}

int selfSourceOf (const juce::String& target)
{
    const int n = mod::trailingNumber (target);
    if (n < 0)
        return -1;
    if (target.startsWith ("macro"))
        return n - 1 + mod::kFirstMacro; // "macro1" is source 5
    if (target.startsWith ("grate"))
        return n;
    if (target.startsWith ("envatk") || target.startsWith ("envrel"))
        return n + mod::kFirstFollower;
    return -1;
}
} // namespace

ModTarget ModTarget::resolve (const juce::String& target)
{
    ModTarget t;
    // Set even when the kind stays none, since resolving was still done and selfSource still
    // holds.
    t.resolved = true;
    t.selfSource = selfSourceOf (target);

    // Checked first, so a global identifier that also carries a number, such as "macro1", resolves
    // as global.
    if (const auto global = ParameterCache::globalByID (target))
    {
        t.kind = Kind::global;
        t.index = (int) *global;
        return t;
    }

    const auto numbered = [&] (const char* prefix, Kind kind, int limit)
    {
        if (! target.startsWith (prefix))
            return false;
        const int n = exactIndex (target.substring ((int) std::strlen (prefix)), limit);
        if (n < 0)
            return false;
        t.kind = kind;
        t.index = n;
        return true;
    };
    if (numbered ("grate", Kind::lfoRate, mod::kNumLfos) || numbered ("envatk", Kind::followerAttack, mod::kNumFollowers)
        || numbered ("envrel", Kind::followerRelease, mod::kNumFollowers))
        return t;

    if (target.startsWithChar ('b'))
    {
        const int underscore = target.indexOfChar ('_');
        // Requiring underscore > 1 leaves at least one character between 'b' and '_'. "b3_<name>"
        // yields slot 3 when the name is a known band parameter.
        const int band = underscore > 1 ? exactIndex (target.substring (1, underscore), ParameterCache::kNumBands) : -1;
        if (band >= 0)
            if (const auto p = ParameterCache::bandParamByName (target.substring (underscore + 1)))
            {
                t.kind = Kind::band;
                t.band = band;
                t.index = (int) *p;
            }
    }
    return t;
}
} // namespace varneq
