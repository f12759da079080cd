#pragma once

#include <atomic>

namespace varneq
{
// What the user listens to instead of the mix: nothing (the mix), one band's solo (the part of the
// signal the band selects, at its fold time) or one band's delta (the output with the band minus the
// output without it).
enum class ListenMode
{
    off = 0,
    solo = 1,
    delta = 2
};

// A listen mode and the band it is for. Off has no band.
struct ListenTarget
{
    static constexpr int kNumBands = 20;

    ListenMode mode = ListenMode::off;
    int band = -1;

    static ListenTarget none() noexcept { return {}; }
    // The target for `band`; off for a band outside 0..19 or a mode that is neither solo nor delta.
    static ListenTarget of (ListenMode mode, int band) noexcept
    {
        if ((mode != ListenMode::solo && mode != ListenMode::delta) || band < 0 || band >= kNumBands)
            return {};
        return { mode, band };
    }

    bool isOff() const noexcept { return mode == ListenMode::off; }
    bool isSolo() const noexcept { return mode == ListenMode::solo; }
    bool isDelta() const noexcept { return mode == ListenMode::delta; }
    bool isSoloOf (int b) const noexcept { return isSolo() && band == b; }
    bool isDeltaOf (int b) const noexcept { return isDelta() && band == b; }

    bool operator== (const ListenTarget& other) const noexcept { return mode == other.mode && band == other.band; }
    bool operator!= (const ListenTarget& other) const noexcept { return ! (*this == other); }

    // Mode and band in one int, so that both cross threads in one atomic: 0 is off.
    int encode() const noexcept { return isOff() ? 0 : (int) mode * 32 + band; }
    static ListenTarget decode (int code) noexcept { return of ((ListenMode) (code / 32), code % 32); }
};

// The listen target the editor (or a render) asks for: the message thread writes it, the control
// tick and the audio thread read it.
class ListenRequest
{
public:
    void set (ListenTarget target) noexcept { code.store (target.encode(), std::memory_order_release); }
    ListenTarget get() const noexcept { return ListenTarget::decode (code.load (std::memory_order_acquire)); }

private:
    std::atomic<int> code { 0 };
};
} // namespace varneq
