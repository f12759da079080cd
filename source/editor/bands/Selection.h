#pragma once

#include "params/Parameters.h"

#include <array>

// Which bands are selected, shared by the curve display, the editor content and the band panels
// (copied by value). The anchor is the band the panels follow: the one last clicked or added.
struct Selection
{
    std::array<bool, varneq::params::kNumBands> selected {};
    int anchor = -1;

    int count() const noexcept
    {
        int n = 0;
        for (bool s : selected)
            n += s ? 1 : 0;
        return n;
    }
    bool isSelected (int slot) const noexcept { return slot >= 0 && slot < (int) selected.size() && selected[(size_t) slot]; }
    void clear() noexcept { *this = {}; }
    // Only `slot` selected, and the anchor.
    void selectOnly (int slot) noexcept
    {
        clear();
        selected[(size_t) slot] = true;
        anchor = slot;
    }
};
