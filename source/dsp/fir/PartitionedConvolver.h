#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace varneq
{
class FftwPlanSet;

// Memory aligned as the FFT library wants it, so its transforms can read and write the convolver's
// own buffers directly.
void* allocateForFft (std::size_t bytes);
void freeForFft (void* data) noexcept;

template <typename T>
struct FftAllocator
{
    using value_type = T;
    FftAllocator() = default;
    template <typename U>
    FftAllocator (const FftAllocator<U>&) noexcept
    {
    }
    T* allocate (std::size_t count)
    {
        if (auto* p = allocateForFft (count * sizeof (T)))
            return static_cast<T*> (p);
        throw std::bad_alloc();
    }
    void deallocate (T* p, std::size_t) noexcept { freeForFft (p); }
    bool operator== (const FftAllocator&) const noexcept { return true; }
    bool operator!= (const FftAllocator&) const noexcept { return false; }
};
using FftFloats = std::vector<float, FftAllocator<float>>;

// Zero-latency convolution of one or two channels with long kernels, in non-uniform partitions:
// the kernel's first taps directly in the time domain, then levels of uniformly partitioned
// overlap-save in the frequency domain whose partitions grow with their distance from the start.
// A partition of size P that starts P or more samples into the kernel needs no input newer than the
// start of the block it produces, so every level's block is computed, whole, when the block begins:
// the output is exact from the first sample, and the work of a call does not depend on how the host
// cuts its blocks beyond the partition boundaries it crosses.
//
// Where a call brings a whole, aligned block of the second level's size (hosts' usual blocks of 512
// or more), the convolver has that block's input at once and plays it through the second level
// alone, the kernel's first taps included, with one transform pair per channel instead of the head
// and the smallest level's eight: the same result, rounded differently in the last bits. A given way
// of cutting the input always gives the same bits.
//
// The input spectra are kept once per channel and shared by every kernel, so two kernels can play
// from the same input history: a kernel swap can cross-fade at once, with no warm-up.
//
// Threads: prepare on the message (or host) thread; Kernel::set on the control tick's thread, into
// storage made at preparation; process on the audio thread. Nothing allocates after prepare.
class PartitionedConvolver
{
public:
    static constexpr int kMaxChannels = 2;
    static constexpr int kHeadLength = 64;          // taps convolved directly
    static constexpr int kMaxPartitionsPerLevel = 7; // each level ends where the next one's partitions begin

    // One level: partitions of `size` samples starting `offset` samples into the kernel.
    struct Level
    {
        int size = 0;
        int offset = 0;
        int maxPartitions = 0;
    };

    // A kernel in the form the convolver plays: its head taps and the spectra of its partitions,
    // already scaled for the inverse transform. Sized once for the convolver's longest kernel.
    class Kernel
    {
    public:
        // Cuts `taps[0, length)` into the partitions and transforms them; taps beyond `length` are
        // zero, and a kernel longer than the convolver was prepared for is cut short. Uses the kernel
        // plans of the convolver that made this kernel (the tick's thread only). No allocation.
        void set (const float* taps, int length) noexcept;
        int getLength() const noexcept { return length; }
        bool isValid() const noexcept { return owner != nullptr; }
        std::size_t bytes() const noexcept;

    private:
        friend class PartitionedConvolver;
        const PartitionedConvolver* owner = nullptr;
        int length = 0;
        std::array<float, kHeadLength> head {};
        int headFirst = 0, headEnd = 0; // the non-zero head taps lie in [headFirst, headEnd)
        // Per level: used partition count, and the spectra partition after partition, interleaved and
        // stored as (re, re) pairs in `re` and (-im, im) pairs in `im` (see sumProducts). The whole-block
        // level keeps one more spectrum in front of its partitions: the kernel's taps before the level's
        // offset, which whole blocks play through this level.
        std::vector<int> partitions;
        std::vector<std::vector<float>> re, im;
    };

    // The input the convolver keeps: per channel a ring (a power of two) whose first samples are
    // repeated after its end, so that any transform window is contiguous. Convolvers of different
    // sizes can share one made for the longest of them, and so take over from each other without
    // a copy (continueFrom).
    struct History
    {
        int ringSize = 0, mirrorLength = 0;
        std::array<FftFloats, kMaxChannels> channels;
    };
    // A history for convolvers of kernels up to maxKernelLength (throws std::bad_alloc).
    static std::unique_ptr<History> makeHistory (int maxKernelLength, int numChannels);
    // Its ring size and mirror length.
    static std::pair<int, int> makeHistorySize (int maxKernelLength);

    PartitionedConvolver();
    ~PartitionedConvolver();

    // Plans the transforms and sizes every buffer for kernels up to `maxKernelLength` samples and
    // `numChannels` channels (1 or 2), keeping the input in `shared` (made by makeHistory for at
    // least this length and these channels, and outliving the convolver) or in a history of its
    // own. Returns false when a plan or a buffer could not be made; the convolver then stays
    // unusable (process writes silence) until a later prepare succeeds.
    bool prepare (int maxKernelLength, int numChannels, History* shared = nullptr);
    bool isReady() const noexcept { return ready; }
    int getMaxKernelLength() const noexcept { return maxKernelLength; }
    const std::vector<Level>& getLevels() const noexcept { return levels; }

    // Storage for one kernel of this convolver (message thread, after prepare).
    std::unique_ptr<Kernel> makeKernel() const;
    // Bytes of the buffers the convolver made at preparation (its kernels and a shared history not
    // included).
    std::size_t allocatedBytes() const noexcept;

    // Audio thread ------------------------------------------------------------------------------------
    // Two voices play kernels from the same input. Giving a voice a kernel while the input runs brings
    // that voice's outputs up to date at once, so it plays the kernel exactly from the next sample;
    // nullptr silences the voice and stops its work. A kernel must not change while a voice plays it.
    void setKernel (int voice, const Kernel* kernel) noexcept;
    const Kernel* getKernel (int voice) const noexcept { return voices[(size_t) voice & 1].kernel; }

    // Takes numSamples of input per channel (a sample that is not finite counts as silence) and
    // writes each playing voice's output to its outputs
    // (out0 for voice 0, out1 for voice 1; ignored for a silent voice). Inputs and outputs may be the
    // same memory.
    void process (const float* const* in, float* const* out0, float* const* out1, int numChannels,
                  int numSamples) noexcept;

    // Forgets the input history (as after silence of any length). Both kernels' pending outputs go.
    void reset() noexcept;
    // Takes over from another convolver that shares this one's history: its position, so that a
    // kernel given to a voice next plays as it would have there (the delay lines are rebuilt from
    // the history as kernels need them). Audio thread; never allocates.
    void continueFrom (const PartitionedConvolver& other) noexcept;
    // Whether any non-zero input entered since preparation or the last reset.
    bool hasHeardInput() const noexcept { return heardInput; }

    // The partition layout for a longest kernel: pure function, for tests and the benchmark.
    static std::vector<Level> layoutFor (int maxKernelLength);

private:
    struct LevelState;
    struct Voice
    {
        const Kernel* kernel = nullptr;
        std::array<std::vector<float>, kMaxChannels> accumulator; // level outputs ahead of the position
    };

    void computeLevel (int levelIndex, int64_t blockStart, int onlyVoice) noexcept;
    void computeWholeBlock (int64_t blockStart) noexcept;
    void pushWindow (LevelState& state, int64_t windowEnd) noexcept;
    void rebuildLevel (int levelIndex) noexcept;
    void resetState() noexcept;
    void takeInput (const float* const* in, int offset, int numChannels, int numSamples) noexcept;
    void computeLevelsStartingHere (bool wholeBlock) noexcept;
    void runHead (const Kernel& kernel, const float* input, float* out, int numSamples) const noexcept;

    std::vector<Level> levels;
    std::vector<std::unique_ptr<LevelState>> levelStates;
    std::unique_ptr<FftwPlanSet> kernelPlans; // the tick's forward transforms, one per level size
    int maxKernelLength = 0;
    int channels = 1;
    bool ready = false;

    // Audio thread only.
    std::unique_ptr<History> ownHistory; // when no history is shared
    History* input = nullptr;            // written at p (and p + ringSize when p < mirrorLength)
    int ringSize = 0, mirrorLength = 0;  // the history's, cached
    std::array<Voice, 2> voices;
    int accumulatorMask = 0;
    int64_t position = 0;   // samples taken since the last reset
    int neededLevels = 0;   // levels the kernels needed so far: their delay lines follow the input
    int wholeBlockLevel = -1; // the level whole blocks play through, -1 when the layout has none
    bool heardInput = false;
};
} // namespace varneq
