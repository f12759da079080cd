#pragma once

namespace varneq
{
// Tells whether the host is running audio ahead of the wall clock: a bounce, a freewheeling export or
// any render faster than real time that the host does not flag as offline. The control tick then
// follows audio time as it does offline, since ticks on a wall-clock timer would land late in audio
// time, or never, while the host renders seconds of audio in a moment.
//
// Audio thread only; it reads the wall clock given to it (milliseconds) and counts the audio it is
// given. In real time the host asks for each block about one block ahead of the clock (the device's
// period; a few periods with some hosts' jitter), so the audio it has asked for since a recent moment
// stays within a block or so of the time passed. More than a block and a half ahead (plus a little;
// the largest block of the last quarter second or so, as hosts split their periods and announce a
// maximum far above what they use) means it renders faster: with blocks of 512 at 48 kHz that shows on the third block, before the
// first tick falls due. The moment the comparison starts from moves every quarter of a second, so the
// drift between the audio device's clock and the wall clock never adds up. Once ahead, it stays
// ahead until a fifth of a second of wall clock passes with no more audio than real time gives.
class RenderPace
{
public:
    void prepare (double sampleRate) noexcept;

    // At the start of a block of `numSamples`, with the wall clock now: whether the audio runs ahead
    // of it.
    bool beginBlock (double nowMs, int numSamples) noexcept;
    // After the block: the samples it held.
    void endBlock (int numSamples) noexcept;

    bool isAhead() const noexcept { return ahead; }

    // How long the comparison runs before it starts afresh in real time, and how long real-time pace
    // must last before an ahead render counts as real time again.
    static constexpr double windowMs = 250.0;
    static constexpr double settleMs = 200.0;

private:
    void restart (double nowMs) noexcept
    {
        windowStartMs = nowMs;
        audioMs = 0.0;
        previousLargestMs = largestMs;
        largestMs = 0.0;
    }

    double msPerSample = 1000.0 / 48000.0;
    double largestMs = 0.0, previousLargestMs = 0.0; // the largest block of this window and the last
    double windowStartMs = 0.0;
    double audioMs = 0.0; // audio asked for since windowStartMs
    bool started = false;
    bool ahead = false;
};
} // namespace varneq
