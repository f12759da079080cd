#include "dsp/fir/PartitionedConvolver.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace varneq
{
namespace
{
// FFTW's planner is not thread-safe; executing plans is. Every instance plans under this mutex.
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

struct FloatBuffer
{
    float* data = nullptr;
    explicit FloatBuffer (size_t count) : data (count > 0 ? fftwf_alloc_real (count) : nullptr)
    {
        if (data != nullptr)
            std::fill (data, data + count, 0.0f);
    }
    ~FloatBuffer() { fftwf_free (data); }
    FloatBuffer (const FloatBuffer&) = delete;
    FloatBuffer& operator= (const FloatBuffer&) = delete;
};

// A real transform of 2P points between a time buffer and split re/im spectra of P + 1 bins, with
// the buffers the plan runs on.
struct SplitTransform
{
    int points = 0;
    FloatBuffer time, re, im;
    fftwf_plan forward = nullptr, inverse = nullptr;

    SplitTransform (int transformPoints, bool withInverse)
        : points (transformPoints), time ((size_t) transformPoints), re ((size_t) transformPoints / 2 + 1),
          im ((size_t) transformPoints / 2 + 1)
    {
        if (time.data == nullptr || re.data == nullptr || im.data == nullptr)
            return;
        fftw_iodim dim { points, 1, 1 };
        // Estimated, not measured: a measured plan depends on timings, so two instances (or two runs)
        // could round differently, and offline renders must repeat bit for bit.
        const unsigned flags = FFTW_ESTIMATE | FFTW_DESTROY_INPUT;
        const std::lock_guard<std::mutex> lock (plannerMutex());
        forward = fftwf_plan_guru_split_dft_r2c (1, &dim, 0, nullptr, time.data, re.data, im.data, flags);
        if (withInverse)
            inverse = fftwf_plan_guru_split_dft_c2r (1, &dim, 0, nullptr, re.data, im.data, time.data, flags);
        std::fill (time.data, time.data + points, 0.0f);
        std::fill (re.data, re.data + points / 2 + 1, 0.0f);
        std::fill (im.data, im.data + points / 2 + 1, 0.0f);
    }

    ~SplitTransform()
    {
        const std::lock_guard<std::mutex> lock (plannerMutex());
        if (forward != nullptr)
            fftwf_destroy_plan (forward);
        if (inverse != nullptr)
            fftwf_destroy_plan (inverse);
    }

    bool isValid (bool withInverse) const noexcept { return forward != nullptr && (! withInverse || inverse != nullptr); }
};

// acc += x * h over `bins` complex bins in split form.
void multiplyAccumulate (float* __restrict accRe, float* __restrict accIm, const float* __restrict xRe,
                         const float* __restrict xIm, const float* __restrict hRe, const float* __restrict hIm,
                         int bins) noexcept
{
    for (int i = 0; i < bins; ++i)
    {
        accRe[i] += xRe[i] * hRe[i] - xIm[i] * hIm[i];
        accIm[i] += xRe[i] * hIm[i] + xIm[i] * hRe[i];
    }
}
} // namespace

// The forward transforms the tick uses to make kernels, one per level size.
class FftwPlanSet
{
public:
    std::vector<std::unique_ptr<SplitTransform>> transforms;
};

// One level's input spectra (a frequency-domain delay line per channel) and its transforms.
struct PartitionedConvolver::LevelState
{
    Level level;
    int bins = 0;
    int slots = 0; // spectra kept: one per partition
    std::unique_ptr<SplitTransform> transform;
    std::array<std::vector<float>, kMaxChannels> spectraRe, spectraIm; // slot after slot
    int newest = 0; // slot of the newest input spectrum
    std::vector<float> sumRe, sumIm;
};

PartitionedConvolver::PartitionedConvolver() = default;
PartitionedConvolver::~PartitionedConvolver() = default;

std::vector<PartitionedConvolver::Level> PartitionedConvolver::layoutFor (int maxKernelLength)
{
    // Partitions of 64, 512, 4096 and 32768 samples: each level starts where its partitions may be
    // computed a whole block ahead (offset >= size) and holds seven partitions, so the next level's
    // offset is eight of this level's partitions.
    std::vector<Level> layout;
    int offset = kHeadLength;
    for (int size = kHeadLength; offset < maxKernelLength; size *= 8)
    {
        Level level;
        level.size = size;
        level.offset = offset;
        const bool last = size >= 32768;
        const int end = last ? maxKernelLength : std::min (maxKernelLength, size * 8);
        level.maxPartitions = (end - offset + size - 1) / size;
        layout.push_back (level);
        offset += level.maxPartitions * size;
    }
    return layout;
}

bool PartitionedConvolver::prepare (int maxLength, int numChannels)
{
    ready = false;
    levels.clear();
    levelStates.clear();
    kernelPlans.reset();
    voices[0].kernel = voices[1].kernel = nullptr;

    maxKernelLength = std::max (kHeadLength, maxLength);
    channels = std::clamp (numChannels, 1, kMaxChannels);
    levels = layoutFor (maxKernelLength);

    try
    {
        auto plans = std::make_unique<FftwPlanSet>();
        int largest = kHeadLength;
        for (const auto& level : levels)
        {
            auto state = std::make_unique<LevelState>();
            state->level = level;
            state->bins = level.size + 1;
            state->slots = level.maxPartitions;
            state->transform = std::make_unique<SplitTransform> (2 * level.size, true);
            if (! state->transform->isValid (true))
                return false;
            for (int c = 0; c < channels; ++c)
            {
                state->spectraRe[(size_t) c].assign ((size_t) (state->slots * state->bins), 0.0f);
                state->spectraIm[(size_t) c].assign ((size_t) (state->slots * state->bins), 0.0f);
            }
            state->sumRe.assign ((size_t) state->bins, 0.0f);
            state->sumIm.assign ((size_t) state->bins, 0.0f);
            levelStates.push_back (std::move (state));

            plans->transforms.push_back (std::make_unique<SplitTransform> (2 * level.size, false));
            if (! plans->transforms.back()->isValid (false))
                return false;
            largest = std::max (largest, level.size);
        }
        kernelPlans = std::move (plans);

        // The input history must hold the longest transform's window (two partitions) plus a call's
        // head; the accumulators the furthest a level writes ahead.
        ringSize = 1;
        while (ringSize < 2 * largest + kHeadLength)
            ringSize *= 2;
        for (int c = 0; c < kMaxChannels; ++c)
            history[(size_t) c].assign (c < channels ? (size_t) (2 * ringSize) : 0, 0.0f);
        int accumulatorSize = 1;
        while (accumulatorSize < 2 * largest)
            accumulatorSize *= 2;
        accumulatorMask = accumulatorSize - 1;
        for (auto& voice : voices)
            for (int c = 0; c < kMaxChannels; ++c)
                voice.accumulator[(size_t) c].assign (c < channels ? (size_t) accumulatorSize : 0, 0.0f);
    }
    catch (const std::bad_alloc&)
    {
        levelStates.clear();
        kernelPlans.reset();
        return false;
    }

    reset();
    ready = true;
    return true;
}

std::unique_ptr<PartitionedConvolver::Kernel> PartitionedConvolver::makeKernel() const
{
    auto kernel = std::make_unique<Kernel>();
    kernel->owner = this;
    kernel->partitions.assign (levels.size(), 0);
    kernel->re.resize (levels.size());
    kernel->im.resize (levels.size());
    for (size_t j = 0; j < levels.size(); ++j)
    {
        const auto count = (size_t) (levels[j].maxPartitions * (levels[j].size + 1));
        kernel->re[j].assign (count, 0.0f);
        kernel->im[j].assign (count, 0.0f);
    }
    return kernel;
}

void PartitionedConvolver::Kernel::set (const float* taps, int tapCount) noexcept
{
    if (owner == nullptr || owner->kernelPlans == nullptr)
        return;
    length = std::clamp (tapCount, 0, owner->maxKernelLength);
    head.fill (0.0f);
    std::copy (taps, taps + std::min (length, kHeadLength), head.begin());

    for (size_t j = 0; j < owner->levels.size(); ++j)
    {
        const auto& level = owner->levels[j];
        auto& transform = *owner->kernelPlans->transforms[j];
        const int size = level.size;
        const int bins = size + 1;
        // The inverse transform is unnormalised: the kernel carries the 1 / (2P) instead.
        const float scale = 1.0f / (float) (2 * size);
        const int available = std::max (0, length - level.offset);
        const int used = std::min (level.maxPartitions, (available + size - 1) / size);
        partitions[j] = used;
        for (int p = 0; p < used; ++p)
        {
            const int start = level.offset + p * size;
            const int count = std::min (size, length - start);
            for (int i = 0; i < count; ++i)
                transform.time.data[i] = taps[start + i] * scale;
            std::fill (transform.time.data + count, transform.time.data + 2 * size, 0.0f);
            fftwf_execute (transform.forward);
            std::copy (transform.re.data, transform.re.data + bins, re[j].begin() + p * bins);
            std::copy (transform.im.data, transform.im.data + bins, im[j].begin() + p * bins);
        }
    }
}

void PartitionedConvolver::reset() noexcept
{
    for (auto& channel : history)
        std::fill (channel.begin(), channel.end(), 0.0f);
    for (auto& voice : voices)
        for (auto& channel : voice.accumulator)
            std::fill (channel.begin(), channel.end(), 0.0f);
    for (auto& state : levelStates)
    {
        for (auto& channel : state->spectraRe)
            std::fill (channel.begin(), channel.end(), 0.0f);
        for (auto& channel : state->spectraIm)
            std::fill (channel.begin(), channel.end(), 0.0f);
        state->newest = 0;
    }
    position = 0;
    heardInput = false;
}

void PartitionedConvolver::setKernel (int voiceIndex, const Kernel* kernel) noexcept
{
    auto& voice = voices[(size_t) voiceIndex & 1];
    if (kernel != nullptr && kernel->owner != this)
        kernel = nullptr;
    voice.kernel = kernel;
    for (auto& channel : voice.accumulator)
        std::fill (channel.begin(), channel.end(), 0.0f);
    if (kernel == nullptr || ! ready)
        return;

    // Every level's block under way was computed for the kernel the voice had before: compute it
    // again for this one from the spectra already in the delay lines.
    for (size_t j = 0; j < levelStates.size(); ++j)
    {
        // A block that begins right here is computed for both voices by the next process call; a
        // level before its first block has nothing under way.
        const int64_t size = levelStates[j]->level.size;
        if (position % size != 0 && position > size)
            computeLevel ((int) j, position - position % size, false, voiceIndex & 1);
    }
}

void PartitionedConvolver::computeLevel (int levelIndex, int64_t blockStart, bool transformInput, int onlyVoice) noexcept
{
    auto& state = *levelStates[(size_t) levelIndex];
    const int size = state.level.size;
    const int bins = state.bins;
    auto& transform = *state.transform;

    if (transformInput)
    {
        // The newest window: the two blocks of input before blockStart.
        state.newest = (state.newest + 1) % state.slots;
        const int start = (int) ((blockStart - 2 * size) & (ringSize - 1));
        for (int c = 0; c < channels; ++c)
        {
            std::copy (history[(size_t) c].data() + start, history[(size_t) c].data() + start + 2 * size, transform.time.data);
            fftwf_execute (transform.forward);
            std::copy (transform.re.data, transform.re.data + bins, state.spectraRe[(size_t) c].data() + state.newest * bins);
            std::copy (transform.im.data, transform.im.data + bins, state.spectraIm[(size_t) c].data() + state.newest * bins);
        }
    }

    for (int v = 0; v < 2; ++v)
    {
        auto& voice = voices[(size_t) v];
        if (voice.kernel == nullptr || (onlyVoice >= 0 && onlyVoice != v))
            continue;
        const int used = voice.kernel->partitions[(size_t) levelIndex];
        if (used == 0)
            continue;
        const auto& hRe = voice.kernel->re[(size_t) levelIndex];
        const auto& hIm = voice.kernel->im[(size_t) levelIndex];

        for (int c = 0; c < channels; ++c)
        {
            std::fill (transform.re.data, transform.re.data + bins, 0.0f);
            std::fill (transform.im.data, transform.im.data + bins, 0.0f);
            for (int p = 0; p < used; ++p)
            {
                // Partition p meets the input window p blocks older than the newest.
                const int slot = (state.newest - p + state.slots) % state.slots;
                multiplyAccumulate (transform.re.data, transform.im.data,
                                    state.spectraRe[(size_t) c].data() + slot * bins,
                                    state.spectraIm[(size_t) c].data() + slot * bins, hRe.data() + p * bins,
                                    hIm.data() + p * bins, bins);
            }
            fftwf_execute (transform.inverse);

            // The last half of the window is this block's output; samples already played are skipped.
            auto& accumulator = voice.accumulator[(size_t) c];
            const int64_t from = std::max<int64_t> (blockStart, position);
            for (int64_t t = from; t < blockStart + size; ++t)
                accumulator[(size_t) (t & accumulatorMask)] += transform.time.data[size + (int) (t - blockStart)];
        }
    }
}

void PartitionedConvolver::runHead (const Kernel& kernel, const float* input, float* out, int numSamples) const noexcept
{
    // out[i] += sum over k of head[k] * input[i - k]; input points at the block's first sample inside
    // the mirrored history, so the kHeadLength - 1 samples before it are there too.
    for (int k = 0; k < kHeadLength; ++k)
    {
        const float h = kernel.head[(size_t) k];
        if (h == 0.0f)
            continue;
        const float* x = input - k;
        for (int i = 0; i < numSamples; ++i)
            out[i] += h * x[i];
    }
}

void PartitionedConvolver::process (const float* const* in, float* const* out0, float* const* out1, int numChannels,
                                    int numSamples) noexcept
{
    const int k = std::clamp (numChannels, 1, channels);
    float* const* outs[2] = { out0, out1 };
    if (! ready)
    {
        for (auto* out : outs)
            if (out != nullptr)
                for (int c = 0; c < k; ++c)
                    std::fill (out[c], out[c] + numSamples, 0.0f);
        return;
    }

    const int step = kHeadLength; // the smallest partition: no level boundary falls inside a step
    int done = 0;
    while (done < numSamples)
    {
        // Level blocks that begin here are computed, whole, before any of their samples play.
        if (position > 0)
            for (size_t j = 0; j < levelStates.size(); ++j)
                if (position % levelStates[j]->level.size == 0 && position >= levelStates[j]->level.size)
                    computeLevel ((int) j, position, true, -1);

        const int n = std::min (numSamples - done, step - (int) (position % step));
        const int ringPos = (int) (position & (ringSize - 1));

        // The input goes into the mirrored history first: the head reads this very block.
        float input[kMaxChannels][kHeadLength];
        for (int c = 0; c < k; ++c)
        {
            for (int i = 0; i < n; ++i)
            {
                const float x = in[c][done + i];
                input[c][i] = x;
                heardInput = heardInput || x != 0.0f;
            }
            auto& h = history[(size_t) c];
            std::copy (input[c], input[c] + n, h.data() + ringPos);
            std::copy (input[c], input[c] + n, h.data() + ringPos + ringSize);
        }

        for (int v = 0; v < 2; ++v)
        {
            const auto* kernel = voices[(size_t) v].kernel;
            if (kernel == nullptr || outs[v] == nullptr)
                continue;
            for (int c = 0; c < k; ++c)
            {
                float* out = outs[v][c] + done;
                auto& accumulator = voices[(size_t) v].accumulator[(size_t) c];
                for (int i = 0; i < n; ++i)
                {
                    auto& a = accumulator[(size_t) ((position + i) & accumulatorMask)];
                    out[i] = a;
                    a = 0.0f;
                }
                // The head reads the history where it is contiguous with the samples before it.
                const float* x = history[(size_t) c].data() + ringPos + ringSize;
                runHead (*kernel, x, out, n);
            }
        }

        position += n;
        done += n;
    }
}
} // namespace varneq
