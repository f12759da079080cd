#include "dsp/fir/PartitionedConvolver.h"

#include "dsp/fir/FftwPlanner.h"

#include <fftw3.h>

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
 #define VARNEQ_X86 1
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace varneq
{
namespace
{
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

// A real transform of 2P points between a time buffer and an interleaved spectrum of P + 1 bins
// (stored with room for P + 4, so that bins go in fours), with the buffers the plans run on.
struct Transform
{
    int points = 0;
    FloatBuffer time, spectrum;
    fftwf_plan forward = nullptr, inverse = nullptr;

    explicit Transform (int transformPoints)
        : points (transformPoints), time ((size_t) transformPoints), spectrum ((size_t) transformPoints + 8)
    {
        if (time.data == nullptr || spectrum.data == nullptr)
            throw std::bad_alloc();
    }

    // Planned once every buffer of the convolver exists, so that running out of memory shows in the
    // convolver's own allocations (which fail softly) rather than inside the planner.
    bool plan (bool withInverse)
    {
        // Estimated, not measured: a measured plan depends on timings, so two instances (or two runs)
        // could round differently, and offline renders must repeat bit for bit.
        // The forward transform also runs on the input history and into the delay lines (new-array
        // execution on memory of the same alignment), so it must leave its input alone.
        auto* complexData = reinterpret_cast<fftwf_complex*> (spectrum.data);
        const std::lock_guard<std::mutex> lock (fftwPlannerMutex());
        forward = fftwf_plan_dft_r2c_1d (points, time.data, complexData, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
        if (withInverse)
            inverse = fftwf_plan_dft_c2r_1d (points, complexData, time.data, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
        return isValid (withInverse);
    }

    ~Transform()
    {
        const std::lock_guard<std::mutex> lock (fftwPlannerMutex());
        if (forward != nullptr)
            fftwf_destroy_plan (forward);
        if (inverse != nullptr)
            fftwf_destroy_plan (inverse);
    }

    bool isValid (bool withInverse) const noexcept { return forward != nullptr && (! withInverse || inverse != nullptr); }
};

// The two inner loops, in a plain SSE2 form every x86-64 machine runs and an AVX2/FMA form chosen at
// run time where the processor has it. Each form rounds the same way whatever the call size, so how
// a host cuts its blocks never changes a bit of the output.
//
// sumProducts: out = sum over partitions p of x[p] * h_p, over `floats` interleaved floats (a multiple of
// 8), summed in registers in partition order; h_p is stored as (re, re) pairs at hReal + p * floats and
// (-im, im) pairs at hImag + p * floats, so that a product needs one shuffle.
// convolveHead: out[i] += sum over k in [first, last) of head[k] * input[i - k], k rising.
using SumProducts = void (*) (float*, const float* const*, const float*, const float*, int, int) noexcept;
using ConvolveHead = void (*) (const float*, int, int, const float*, float*, int) noexcept;

void sumProductsPlain (float* __restrict out, const float* const* x, const float* __restrict hReal,
                       const float* __restrict hImag, int partitions, int floats) noexcept
{
#if VARNEQ_X86
    for (int i = 0; i < floats; i += 4)
    {
        __m128 acc = _mm_setzero_ps();
        for (int p = 0; p < partitions; ++p)
        {
            const __m128 v = _mm_load_ps (x[p] + i);
            const __m128 swapped = _mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 3, 0, 1));
            const __m128 product = _mm_add_ps (_mm_mul_ps (v, _mm_load_ps (hReal + p * floats + i)),
                                               _mm_mul_ps (swapped, _mm_load_ps (hImag + p * floats + i)));
            acc = _mm_add_ps (acc, product);
        }
        _mm_store_ps (out + i, acc);
    }
#else
    for (int i = 0; i < floats; i += 2)
    {
        float re = 0.0f, im = 0.0f;
        for (int p = 0; p < partitions; ++p)
        {
            const float a = x[p][i], b = x[p][i + 1];
            re += a * hReal[p * floats + i] + b * hImag[p * floats + i];
            im += b * hReal[p * floats + i + 1] + a * hImag[p * floats + i + 1];
        }
        out[i] = re;
        out[i + 1] = im;
    }
#endif
}

void convolveHeadPlain (const float* head, int first, int last, const float* input, float* out, int n) noexcept
{
    int i = 0;
#if VARNEQ_X86
    for (; i + 4 <= n; i += 4)
    {
        __m128 acc = _mm_loadu_ps (out + i);
        for (int k = first; k < last; ++k)
            acc = _mm_add_ps (acc, _mm_mul_ps (_mm_set1_ps (head[k]), _mm_loadu_ps (input + i - k)));
        _mm_storeu_ps (out + i, acc);
    }
#endif
    for (; i < n; ++i)
    {
        float acc = out[i];
        for (int k = first; k < last; ++k)
            acc += head[k] * input[i - k];
        out[i] = acc;
    }
}

#if VARNEQ_X86
__attribute__ ((target ("avx2,fma"))) void sumProductsAvx2 (float* __restrict out, const float* const* x,
                                                            const float* __restrict hReal,
                                                            const float* __restrict hImag, int partitions,
                                                            int floats) noexcept
{
    for (int i = 0; i < floats; i += 8)
    {
        __m256 acc = _mm256_setzero_ps();
        for (int p = 0; p < partitions; ++p)
        {
            const __m256 v = _mm256_loadu_ps (x[p] + i);
            const __m256 swapped = _mm256_permute_ps (v, 0xB1);
            acc = _mm256_fmadd_ps (v, _mm256_loadu_ps (hReal + p * floats + i), acc);
            acc = _mm256_fmadd_ps (swapped, _mm256_loadu_ps (hImag + p * floats + i), acc);
        }
        _mm256_storeu_ps (out + i, acc);
    }
}

__attribute__ ((target ("avx2,fma"))) void convolveHeadAvx2 (const float* head, int first, int last,
                                                             const float* input, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 16 <= n; i += 16)
    {
        __m256 a0 = _mm256_loadu_ps (out + i), a1 = _mm256_loadu_ps (out + i + 8);
        for (int k = first; k < last; ++k)
        {
            const __m256 h = _mm256_broadcast_ss (head + k);
            a0 = _mm256_fmadd_ps (h, _mm256_loadu_ps (input + i - k), a0);
            a1 = _mm256_fmadd_ps (h, _mm256_loadu_ps (input + i + 8 - k), a1);
        }
        _mm256_storeu_ps (out + i, a0);
        _mm256_storeu_ps (out + i + 8, a1);
    }
    for (; i + 8 <= n; i += 8)
    {
        __m256 a = _mm256_loadu_ps (out + i);
        for (int k = first; k < last; ++k)
            a = _mm256_fmadd_ps (_mm256_broadcast_ss (head + k), _mm256_loadu_ps (input + i - k), a);
        _mm256_storeu_ps (out + i, a);
    }
    for (; i < n; ++i)
    {
        __m128 a = _mm_set_ss (out[i]);
        for (int k = first; k < last; ++k)
            a = _mm_fmadd_ss (_mm_set_ss (head[k]), _mm_set_ss (input[i - k]), a);
        out[i] = _mm_cvtss_f32 (a);
    }
}
#endif

struct InnerLoops
{
    SumProducts sumProducts = sumProductsPlain;
    ConvolveHead convolveHead = convolveHeadPlain;

    InnerLoops()
    {
#if VARNEQ_X86
        __builtin_cpu_init();
        if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
        {
            sumProducts = sumProductsAvx2;
            convolveHead = convolveHeadAvx2;
        }
#endif
    }
};

const InnerLoops& innerLoops()
{
    static const InnerLoops loops;
    return loops;
}
} // namespace

// The forward transforms the tick uses to make kernels, one per level size.
class FftwPlanSet
{
public:
    std::vector<std::unique_ptr<Transform>> transforms;
};

void* allocateForFft (std::size_t bytes)
{
    return fftwf_malloc (bytes);
}

void freeForFft (void* data) noexcept
{
    fftwf_free (data);
}

// One level's input spectra (a frequency-domain delay line per channel) and its transforms.
struct PartitionedConvolver::LevelState
{
    Level level;
    int floats = 0; // interleaved floats of one spectrum: 2 (P + 4), the bins padded to fours
    int slots = 0;  // spectra kept: one per partition (and one more on the whole-block level)
    int leading = 0; // spectra a kernel keeps in front of this level's partitions (see Kernel)
    std::unique_ptr<Transform> transform;
    std::array<FftFloats, kMaxChannels> spectra; // slot after slot
    int newest = 0;         // slot of the newest input spectrum
    int64_t pushedUpTo = 0; // where the newest window ends (windows ending at 0 or before are silence)
    bool warm = false;      // whether the delay lines follow the input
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
        const int end = std::min (maxKernelLength, size * 8);
        level.maxPartitions = (end - offset + size - 1) / size;
        layout.push_back (level);
        offset += level.maxPartitions * size;
    }
    return layout;
}

namespace
{
// Ring size and mirror length a history needs for kernels up to maxKernelLength: every window a
// level's delay line may have to be rebuilt from (its slots, the window a whole block adds and the
// block under way) plus a call's head; the first 2 x largest partition samples are repeated after
// the end.
std::pair<int, int> historySizeFor (const std::vector<PartitionedConvolver::Level>& levels)
{
    int span = PartitionedConvolver::kHeadLength, largest = PartitionedConvolver::kHeadLength;
    for (const auto& level : levels)
    {
        span = std::max (span, (level.maxPartitions + 4) * level.size + PartitionedConvolver::kHeadLength);
        largest = std::max (largest, level.size);
    }
    int ring = 1;
    while (ring < span)
        ring *= 2;
    return { ring, 2 * largest };
}
} // namespace

std::pair<int, int> PartitionedConvolver::makeHistorySize (int maxKernelLength)
{
    return historySizeFor (layoutFor (std::max (kHeadLength, maxKernelLength)));
}

std::unique_ptr<PartitionedConvolver::History> PartitionedConvolver::makeHistory (int maxKernelLength, int numChannels)
{
    auto history = std::make_unique<History>();
    const auto size = makeHistorySize (maxKernelLength);
    history->ringSize = size.first;
    history->mirrorLength = size.second;
    for (int c = 0; c < std::clamp (numChannels, 1, kMaxChannels); ++c)
        history->channels[(size_t) c].assign ((size_t) (size.first + size.second), 0.0f);
    return history;
}

bool PartitionedConvolver::prepare (int maxLength, int numChannels, History* shared)
{
    ready = false;
    neededLevels = 0;
    wholeBlockLevel = -1;
    (void) innerLoops(); // chosen here, not on the audio thread
    levels.clear();
    levelStates.clear();
    kernelPlans.reset();
    voices[0].kernel = voices[1].kernel = nullptr;

    maxKernelLength = std::max (kHeadLength, maxLength);
    channels = std::clamp (numChannels, 1, kMaxChannels);
    levels = layoutFor (maxKernelLength);
    // The second level starts where its own partition size does: whole blocks of that size can play
    // the kernel's first taps through it.
    if (levels.size() >= 2 && levels[1].offset == levels[1].size)
        wholeBlockLevel = 1;

    try
    {
        auto plans = std::make_unique<FftwPlanSet>();
        int largest = kHeadLength;
        for (const auto& level : levels)
        {
            auto state = std::make_unique<LevelState>();
            state->level = level;
            state->floats = 2 * (level.size + 4);
            state->leading = (int) levelStates.size() == wholeBlockLevel ? 1 : 0;
            state->slots = level.maxPartitions + state->leading;
            state->transform = std::make_unique<Transform> (2 * level.size);
            for (int c = 0; c < channels; ++c)
                state->spectra[(size_t) c].assign ((size_t) (state->slots * state->floats), 0.0f);
            levelStates.push_back (std::move (state));
            plans->transforms.push_back (std::make_unique<Transform> (2 * level.size));
            largest = std::max (largest, level.size);
        }

        if (shared == nullptr)
        {
            ownHistory = makeHistory (maxKernelLength, channels);
            shared = ownHistory.get();
        }
        else
        {
            ownHistory.reset();
            const auto needed = makeHistorySize (maxKernelLength);
            if (shared->ringSize < needed.first || shared->mirrorLength < needed.second
                || (int) shared->channels[(size_t) channels - 1].size() < shared->ringSize + shared->mirrorLength)
                return false;
        }
        input = shared;
        ringSize = shared->ringSize;
        mirrorLength = shared->mirrorLength;
        // The accumulators hold the furthest a level writes ahead.
        int accumulatorSize = 1;
        while (accumulatorSize < 2 * largest)
            accumulatorSize *= 2;
        accumulatorMask = accumulatorSize - 1;
        for (auto& voice : voices)
            for (int c = 0; c < kMaxChannels; ++c)
                voice.accumulator[(size_t) c].assign (c < channels ? (size_t) accumulatorSize : 0, 0.0f);

        for (size_t j = 0; j < levels.size(); ++j)
            if (! levelStates[j]->transform->plan (true) || ! plans->transforms[j]->plan (false))
            {
                levelStates.clear();
                return false;
            }
        kernelPlans = std::move (plans);
    }
    catch (const std::bad_alloc&)
    {
        levelStates.clear();
        kernelPlans.reset();
        return false;
    }

    // A shared history belongs to the convolver playing from it: only this one's own state starts afresh.
    resetState();
    ready = true;
    return true;
}

std::size_t PartitionedConvolver::Kernel::bytes() const noexcept
{
    std::size_t floats = 0;
    for (size_t j = 0; j < re.size(); ++j)
        floats += re[j].size() + im[j].size();
    return floats * sizeof (float);
}

std::size_t PartitionedConvolver::allocatedBytes() const noexcept
{
    std::size_t floats = 0;
    for (const auto& state : levelStates)
    {
        floats += 2 * (std::size_t) state->transform->points + 8;
        for (const auto& channel : state->spectra)
            floats += channel.size();
    }
    if (kernelPlans != nullptr)
        for (const auto& transform : kernelPlans->transforms)
            floats += 2 * (std::size_t) transform->points + 8;
    if (ownHistory != nullptr)
        for (const auto& channel : ownHistory->channels)
            floats += channel.size();
    for (const auto& voice : voices)
        for (const auto& channel : voice.accumulator)
            floats += channel.size();
    return floats * sizeof (float);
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
        const int leading = (int) j == wholeBlockLevel ? 1 : 0;
        const auto count = (size_t) ((levels[j].maxPartitions + leading) * 2 * (levels[j].size + 4));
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
    headFirst = 0;
    while (headFirst < kHeadLength && head[(size_t) headFirst] == 0.0f)
        ++headFirst;
    headEnd = kHeadLength;
    while (headEnd > headFirst && head[(size_t) headEnd - 1] == 0.0f)
        --headEnd;

    for (size_t j = 0; j < owner->levels.size(); ++j)
    {
        const auto& level = owner->levels[j];
        auto& transform = *owner->kernelPlans->transforms[j];
        const int size = level.size;
        const int floats = 2 * (size + 4);
        // The inverse transform is unnormalised: the kernel carries the 1 / (2P) instead.
        const float scale = 1.0f / (float) (2 * size);
        const int available = std::max (0, length - level.offset);
        const int used = std::min (level.maxPartitions, (available + size - 1) / size);
        partitions[j] = used;
        // On the whole-block level, spectrum 0 holds the taps before the level's offset.
        const int leading = (int) j == owner->wholeBlockLevel ? 1 : 0;
        for (int p = 0; p < used + leading; ++p)
        {
            const int start = leading > 0 ? p * size : level.offset + p * size;
            const int count = std::max (0, std::min (size, length - start));
            for (int i = 0; i < count; ++i)
                transform.time.data[i] = taps[start + i] * scale;
            std::fill (transform.time.data + count, transform.time.data + 2 * size, 0.0f);
            fftwf_execute (transform.forward);
            const float* spectrum = transform.spectrum.data;
            float* hReal = re[j].data() + p * floats;
            float* hImag = im[j].data() + p * floats;
            for (int b = 0; b < size + 1; ++b)
            {
                hReal[2 * b] = hReal[2 * b + 1] = spectrum[2 * b];
                hImag[2 * b] = -spectrum[2 * b + 1];
                hImag[2 * b + 1] = spectrum[2 * b + 1];
            }
            std::fill (hReal + 2 * (size + 1), hReal + floats, 0.0f);
            std::fill (hImag + 2 * (size + 1), hImag + floats, 0.0f);
        }
    }
}

void PartitionedConvolver::reset() noexcept
{
    if (input != nullptr)
        for (auto& channel : input->channels)
            std::fill (channel.begin(), channel.end(), 0.0f);
    resetState();
}

void PartitionedConvolver::resetState() noexcept
{
    for (auto& voice : voices)
        for (auto& channel : voice.accumulator)
            std::fill (channel.begin(), channel.end(), 0.0f);
    for (auto& state : levelStates)
    {
        for (auto& channel : state->spectra)
            std::fill (channel.begin(), channel.end(), 0.0f);
        state->newest = 0;
        state->pushedUpTo = 0;
        state->warm = (int) (&state - levelStates.data()) < neededLevels;
    }
    position = 0;
    heardInput = false;
}

void PartitionedConvolver::continueFrom (const PartitionedConvolver& other) noexcept
{
    if (! ready || ! other.ready || input != other.input)
        return;
    position = other.position;
    heardInput = other.heardInput;
    // Every level starts cold: the ones a kernel needs are rebuilt from the history when it comes.
    for (auto& state : levelStates)
        state->warm = false;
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

    // Levels no kernel needed so far have not been transforming their input: their delay lines are
    // filled from the history now (a spike of work the first time a longer kernel plays).
    int needed = 0;
    for (size_t j = 0; j < kernel->partitions.size(); ++j)
        if (kernel->partitions[j] > 0)
            needed = (int) j + 1;
    neededLevels = std::max (neededLevels, needed);

    // Every level's block under way was computed for the kernel the voice had before: compute it
    // again for this one from the spectra already in the delay lines. A block that begins right here
    // is computed for both voices by the next process call; a level before its first block has
    // nothing under way.
    for (int j = 0; j < neededLevels; ++j)
    {
        const int64_t size = levelStates[(size_t) j]->level.size;
        if (position % size != 0 && position > size)
        {
            if (! levelStates[(size_t) j]->warm)
                rebuildLevel (j);
            computeLevel (j, position - position % size, voiceIndex & 1);
        }
    }
}

void PartitionedConvolver::pushWindow (LevelState& state, int64_t windowEnd) noexcept
{
    // The window: the two blocks of input before windowEnd, straight from the history into the delay
    // line; both are aligned for the transform.
    const int size = state.level.size;
    state.newest = (state.newest + 1) % state.slots;
    const int start = (int) ((windowEnd - 2 * size) & (ringSize - 1));
    for (int c = 0; c < channels; ++c)
    {
        float* slot = state.spectra[(size_t) c].data() + state.newest * state.floats;
        fftwf_execute_dft_r2c (state.transform->forward, input->channels[(size_t) c].data() + start,
                               reinterpret_cast<fftwf_complex*> (slot));
        std::fill (slot + 2 * (size + 1), slot + state.floats, 0.0f); // the pad bins
    }
    state.pushedUpTo = windowEnd;
}

void PartitionedConvolver::rebuildLevel (int levelIndex) noexcept
{
    auto& state = *levelStates[(size_t) levelIndex];
    const int size = state.level.size;
    // The delay line as the last boundary left it: a block beginning right here is pushed by the
    // next process call.
    const int64_t lastBoundary = position - position % size - (position % size == 0 ? size : 0);
    state.newest = 0;
    state.pushedUpTo = std::max<int64_t> (0, lastBoundary);
    state.warm = true;
    for (int c = 0; c < channels; ++c)
        std::fill (state.spectra[(size_t) c].begin(), state.spectra[(size_t) c].end(), 0.0f);
    // Windows ending at or before the start hold only the silence before it; the oldest one pushed
    // last, so that the newest ends in slot 0.
    for (int q = state.slots - 1; q >= 0; --q)
    {
        const int64_t windowEnd = lastBoundary - (int64_t) q * size;
        if (windowEnd > 0)
        {
            state.newest = (state.slots - q - 1) % state.slots;
            pushWindow (state, windowEnd);
        }
    }
    state.newest = 0;
    state.pushedUpTo = std::max<int64_t> (0, lastBoundary);
}

void PartitionedConvolver::computeLevel (int levelIndex, int64_t blockStart, int onlyVoice) noexcept
{
    auto& state = *levelStates[(size_t) levelIndex];
    const int size = state.level.size;
    const int floats = state.floats;
    auto& transform = *state.transform;
    float* spectrum = transform.spectrum.data;

    // The newest window ends where the block begins (a whole block may have pushed it already).
    if (state.pushedUpTo < blockStart)
        pushWindow (state, blockStart);

    for (int v = 0; v < 2; ++v)
    {
        auto& voice = voices[(size_t) v];
        if (voice.kernel == nullptr || (onlyVoice >= 0 && onlyVoice != v))
            continue;
        const int used = voice.kernel->partitions[(size_t) levelIndex];
        if (used == 0)
            continue;
        const float* hReal = voice.kernel->re[(size_t) levelIndex].data() + state.leading * floats;
        const float* hImag = voice.kernel->im[(size_t) levelIndex].data() + state.leading * floats;

        for (int c = 0; c < channels; ++c)
        {
            // Partition p meets the input window p blocks older than the newest.
            std::array<const float*, kMaxPartitionsPerLevel + 1> windows {};
            for (int p = 0; p < used; ++p)
                windows[(size_t) p] = state.spectra[(size_t) c].data() + ((state.newest - p + state.slots) % state.slots) * floats;
            innerLoops().sumProducts (spectrum, windows.data(), hReal, hImag, used, floats);
            fftwf_execute (transform.inverse);

            // The last half of the window is this block's output; samples already played are skipped.
            // A block never crosses the accumulator's end: both are multiples of the block size.
            const int64_t from = std::max<int64_t> (blockStart, position);
            const int skip = (int) (from - blockStart);
            float* ahead = voice.accumulator[(size_t) c].data() + (from & accumulatorMask);
            const float* result = transform.time.data + size + skip;
            for (int i = 0; i < size - skip; ++i)
                ahead[i] += result[i];
        }
    }
}

void PartitionedConvolver::computeWholeBlock (int64_t blockStart) noexcept
{
    // The block's own input is in the history already: the window ending with the block meets the
    // kernel's first taps, and the older windows the level's partitions, one block apart.
    auto& state = *levelStates[(size_t) wholeBlockLevel];
    const int size = state.level.size;
    const int floats = state.floats;
    auto& transform = *state.transform;
    if (state.pushedUpTo < blockStart)
        pushWindow (state, blockStart);
    pushWindow (state, blockStart + size);

    for (auto& voice : voices)
    {
        if (voice.kernel == nullptr || voice.kernel->getLength() == 0)
            continue;
        const int used = 1 + voice.kernel->partitions[(size_t) wholeBlockLevel];
        const float* hReal = voice.kernel->re[(size_t) wholeBlockLevel].data();
        const float* hImag = voice.kernel->im[(size_t) wholeBlockLevel].data();
        for (int c = 0; c < channels; ++c)
        {
            std::array<const float*, kMaxPartitionsPerLevel + 1> windows {};
            for (int p = 0; p < used; ++p)
                windows[(size_t) p] = state.spectra[(size_t) c].data() + ((state.newest - p + state.slots) % state.slots) * floats;
            innerLoops().sumProducts (transform.spectrum.data, windows.data(), hReal, hImag, used, floats);
            fftwf_execute (transform.inverse);
            float* ahead = voice.accumulator[(size_t) c].data() + (blockStart & accumulatorMask);
            const float* result = transform.time.data + size;
            for (int i = 0; i < size; ++i)
                ahead[i] += result[i];
        }
    }
}

void PartitionedConvolver::computeLevelsStartingHere (bool wholeBlock) noexcept
{
    // Level blocks that begin here are computed, whole, before any of their samples play. A level
    // that stops following the input (no kernel needs it, or a whole block stands in for it) is
    // rebuilt from the history when it is needed again.
    for (int j = 0; j < (int) levelStates.size(); ++j)
    {
        auto& state = *levelStates[(size_t) j];
        const bool standIn = wholeBlock && (j == 0 || j == wholeBlockLevel);
        if (j >= neededLevels || standIn)
        {
            if (! (wholeBlock && j == wholeBlockLevel))
                state.warm = false;
            continue;
        }
        if (! state.warm)
            rebuildLevel (j);
        if (position > 0 && position % state.level.size == 0)
            computeLevel (j, position, -1);
    }
    if (wholeBlock)
    {
        auto& state = *levelStates[(size_t) wholeBlockLevel];
        if (! state.warm)
            rebuildLevel (wholeBlockLevel);
        computeWholeBlock (position);
    }
}

void PartitionedConvolver::takeInput (const float* const* in, int offset, int k, int n) noexcept
{
    // Into the mirrored history, in steps that never cross the ring's end (its size is a multiple of
    // the step). A NaN or infinity would stay in the input spectra for a kernel's length and more:
    // it goes in as silence.
    for (int done = 0; done < n;)
    {
        const int64_t at = position + done;
        const int ringPos = (int) (at & (ringSize - 1));
        const int m = std::min (n - done, kHeadLength - (int) (at % kHeadLength));
        for (int c = 0; c < k; ++c)
        {
            float* h = input->channels[(size_t) c].data() + ringPos;
            for (int i = 0; i < m; ++i)
            {
                const float raw = in[c][offset + done + i];
                const float x = std::isfinite (raw) ? raw : 0.0f;
                h[i] = x;
                heardInput = heardInput || x != 0.0f;
            }
            if (ringPos < mirrorLength)
                std::copy (h, h + m, h + ringSize);
        }
        done += m;
    }
}

void PartitionedConvolver::runHead (const Kernel& kernel, const float* input, float* out, int numSamples) const noexcept
{
    // input points at the block's first sample inside the mirrored history, so the kHeadLength - 1
    // samples before it are there too. Only the taps between the first and the last non-zero one are
    // visited (a pure delay has none).
    if (kernel.headEnd > kernel.headFirst)
        innerLoops().convolveHead (kernel.head.data(), kernel.headFirst, kernel.headEnd, input, out, numSamples);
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

    const bool anyKernel = voices[0].kernel != nullptr || voices[1].kernel != nullptr;
    int done = 0;
    while (done < numSamples)
    {
        // A whole block of the whole-block level, aligned to it, plays through that level alone;
        // anything else goes in steps of the smallest partition (no level boundary inside a step).
        const bool wholeBlock = wholeBlockLevel >= 0 && anyKernel
                                && position % levels[(size_t) wholeBlockLevel].size == 0
                                && numSamples - done >= levels[(size_t) wholeBlockLevel].size;
        const int n = wholeBlock ? levels[(size_t) wholeBlockLevel].size
                                 : std::min (numSamples - done, kHeadLength - (int) (position % kHeadLength));

        // The input goes into the history first: the head and a whole block read this very block.
        takeInput (in, done, k, n);
        computeLevelsStartingHere (wholeBlock);

        const int ringPos = (int) (position & (ringSize - 1));
        for (int v = 0; v < 2; ++v)
        {
            const auto* kernel = voices[(size_t) v].kernel;
            if (kernel == nullptr || outs[v] == nullptr)
                continue;
            for (int c = 0; c < k; ++c)
            {
                float* out = outs[v][c] + done;
                // Neither steps nor whole blocks cross the accumulator's end: it is a multiple of both.
                float* ahead = voices[(size_t) v].accumulator[(size_t) c].data() + (position & accumulatorMask);
                std::copy (ahead, ahead + n, out);
                std::fill (ahead, ahead + n, 0.0f);
                // The head reads the history where it is contiguous with the samples before it
                // (just after the ring's start, in the repeated copy after its end).
                if (! wholeBlock)
                    runHead (*kernel, input->channels[(size_t) c].data() + ringPos + (ringPos < kHeadLength ? ringSize : 0), out, n);
            }
        }

        position += n;
        done += n;
    }
}
} // namespace varneq
