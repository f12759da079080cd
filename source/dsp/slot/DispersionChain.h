#pragma once

#include "dsp/FoldDispersion.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace varneq
{
// Plays a FoldDispersion on both channels at once (one double lane each). The coefficients glide
// towards each design like every other section of the slot. A section that comes into use is born
// where it will sit as a needle (its pole pair close to the unit circle: an all-pass that only turns a
// band a few tens of hertz wide, with a ring of a few tens of milliseconds) and widens from there; one that a later design no longer has narrows back
// into a needle and stays, nearly the identity, until the chain is cleared while no one hears it.
// So nothing jumps, and a section moving in or out turns only the phase of the frequencies near it.
class DispersionChain
{
public:
    typedef double Pair __attribute__ ((vector_size (16)));

    // Glide coefficient per sample; every state silent.
    void prepare (float glideCoeff) noexcept
    {
        glide = glideCoeff;
        reset();
    }

    void reset() noexcept
    {
        active = 0;
        settled = true;
        for (auto& h : history)
            h = {};
    }

    bool isActive() const noexcept { return active > 0; }

    // Targets from a design (audio thread, once per block at most).
    void setTarget (const FoldDispersion& d) noexcept
    {
        const int count = std::clamp (d.count, 0, FoldDispersion::maxSections);
        for (int j = 0; j < count; ++j)
        {
            target[(size_t) j] = d.sections[(size_t) j];
            if (j >= active)
            {
                // Born as a needle at its own frequency, passing what reaches it: its outputs so far
                // are taken as its inputs, which a needle nearly is.
                current[(size_t) j] = needleAt (target[(size_t) j]);
                history[(size_t) j + 1] = history[(size_t) j];
            }
        }
        for (int j = count; j < active; ++j)
            target[(size_t) j] = needleAt (current[(size_t) j]);
        active = std::max (active, count);
        settled = false;
    }

    // Per sample, before the channels.
    [[gnu::always_inline]] void step() noexcept
    {
        if (settled)
            return;
        const double k = glide;
        for (int j = 0; j < active; ++j)
        {
            auto& s = current[(size_t) j];
            const auto& t = target[(size_t) j];
            s.a1 += (t.a1 - s.a1) * k;
            s.a2 += (t.a2 - s.a2) * k;
        }
    }

    // Both channels through the cascade (the second lane unused with one channel).
    [[gnu::always_inline]] void process (double& left, double& right) noexcept
    {
        Pair x = { left, right };
        Row* h = history.data();
        Pair x1 = h[0].z1, x2 = h[0].z2;
        h[0].z2 = x1;
        h[0].z1 = x;
        for (int j = 0; j < active; ++j)
        {
            const auto& s = current[(size_t) j];
            const Pair a1 = { s.a1, s.a1 }, a2 = { s.a2, s.a2 };
            const Pair y1 = h[j + 1].z1, y2 = h[j + 1].z2;
            const Pair y = a2 * (x - y2) + a1 * (x1 - y1) + x2;
            h[j + 1].z2 = y1;
            h[j + 1].z1 = y;
            x = y;
            x1 = y1;
            x2 = y2;
        }
        left = x[0];
        right = x[1];
    }

    // Once per block: lands the coefficients once they are within rounding of their targets.
    void endBlock() noexcept
    {
        if (settled)
            return;
        for (int j = 0; j < active; ++j)
            if (std::abs (current[(size_t) j].a1 - target[(size_t) j].a1) >= 1.0e-12
                || std::abs (current[(size_t) j].a2 - target[(size_t) j].a2) >= 1.0e-12)
                return;
        for (int j = 0; j < active; ++j)
            current[(size_t) j] = target[(size_t) j];
        settled = true;
    }

    bool isStateFinite() const noexcept
    {
        double sum = 0.0;
        for (int j = 0; j <= active; ++j)
            sum += history[(size_t) j].z1[0] + history[(size_t) j].z1[1] + history[(size_t) j].z2[0] + history[(size_t) j].z2[1];
        return std::isfinite (sum);
    }

private:
    struct Row
    {
        Pair z1 {}, z2 {};
    };

public:
    // How close to the unit circle a needle's poles sit.
    static constexpr double needleRadius = 0.999;

private:
    // A section's pole pair moved out to the needle's radius at the same angle.
    static FoldDispersion::Section needleAt (const FoldDispersion::Section& s) noexcept
    {
        constexpr double r = needleRadius;
        const double radius = std::sqrt (std::max (s.a2, 1.0e-12));
        const double cosine = std::clamp (-s.a1 / (2.0 * radius), -1.0, 1.0);
        return { -2.0 * r * cosine, r * r };
    }

    std::array<FoldDispersion::Section, FoldDispersion::maxSections> current {}, target {};
    // Row 0 holds the chain's last two inputs, row j + 1 section j's last two outputs (which are
    // section j + 1's inputs).
    std::array<Row, FoldDispersion::maxSections + 1> history {};
    int active = 0; // sections running: the last design's, and needles left by earlier ones
    double glide = 0.0026;
    bool settled = true;
};
} // namespace varneq
