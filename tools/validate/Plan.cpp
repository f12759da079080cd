/*
 * Builds a repeatable list of host configurations by greedy pairwise covering. Every combination
 * of sample rate index, block size index, mono, sidechain and offline flags is generated and
 * shuffled with a seeded generator. The candidate that adds the most uncovered value pairs is then
 * taken out, again and again, and turned into a Configuration. Further draws from the same
 * generator pick the maximum size for varying blocks and the sidechain width, so the whole plan
 * depends on the order of these calls. Each configuration's playback length is scaled down for
 * costly block sizes.
 */
#include "Plan.h"

#include <algorithm>
#include <array>
#include <set>

namespace varneq::validate
{
namespace
{
constexpr int kNumRates = (int) std::size (kSampleRates);
constexpr int kNumBlocks = (int) std::size (kBlockSizes);
constexpr int kNumDimensions = 5;

using Choice = std::array<int, kNumDimensions>; // rate, block, mono, sidechain on, offline

// With the 5 rates and 6 block sizes listed in Plan.h, this gives 5 × 6 × 2 × 2 × 2 = 240
// candidates.
std::vector<Choice> everyCombination()
{
    std::vector<Choice> all;
    for (int r = 0; r < kNumRates; ++r)
        for (int b = 0; b < kNumBlocks; ++b)
            for (int m = 0; m < 2; ++m)
                for (int s = 0; s < 2; ++s)
                    for (int o = 0; o < 2; ++o)
                        all.push_back ({ r, b, m, s, o });
    return all;
}

// A pair of settings in two dimensions, as one number.
int pairKey (int dimA, int valueA, int dimB, int valueB)
{
    // The key is unique as long as every value index stays below 8 and every dimension below
    // kNumDimensions. For example, dimensions 0 and 1 with values 2 and 3 give ((0·8+2)·5+1)·8+3 =
    // 91.
    return ((dimA * 8 + valueA) * kNumDimensions + dimB) * 8 + valueB;
}

// Checks all 10 dimension pairs, so the result lies between 0 and 10.
int newPairs (const Choice& c, const std::set<int>& covered)
{
    int count = 0;
    for (int a = 0; a < kNumDimensions; ++a)
        for (int b = a + 1; b < kNumDimensions; ++b)
            count += covered.count (pairKey (a, c[(size_t) a], b, c[(size_t) b])) == 0 ? 1 : 0;
    return count;
}

// Blocks of one or seven samples cost far more per second of audio; they get a shorter stretch.
double costFactor (double sampleRate, int blockSize)
{
    // Only fixed small blocks are halved at high rates; varying blocks (0) keep 1.0. For example,
    // blocks of 1 at 192000 Hz give 0.06 × 0.5 = 0.03.
    double factor = blockSize == 1 ? 0.06 : blockSize == 7 ? 0.35 : 1.0;
    if (sampleRate > 100000.0 && blockSize > 0 && blockSize <= 7)
        factor *= 0.5;
    return factor;
}
} // namespace

juce::String Configuration::describe() const
{
    juce::String text;
    text << juce::String (sampleRate, 0) << " Hz, ";
    text << (blockSize > 0 ? "blocks of " + juce::String (blockSize) : "varying blocks up to " + juce::String (maxBlock));
    text << ", " << (mono ? "mono" : "stereo");
    text << ", sidechain " << (sidechain == 0 ? "off" : sidechain == 1 ? "mono" : "stereo");
    text << ", " << (offline ? "offline" : "real time");
    return text;
}

std::vector<Configuration> makePlan (juce::int64 seed, int strictness)
{
    juce::Random random (seed ^ 0x5eed51a7);
    auto candidates = everyCombination();
    // A Fisher–Yates shuffle, so the tie-break order below depends only on the seed.
    for (int i = (int) candidates.size() - 1; i > 0; --i)
        std::swap (candidates[(size_t) i], candidates[(size_t) random.nextInt (i + 1)]);

    // Strictness 1 or less gives 6, strictness 10 gives 60, and the total never exceeds the 240
    // candidates.
    const int count = juce::jlimit (6, (int) candidates.size(), 6 * strictness);
    std::set<int> covered;
    std::vector<Configuration> plan;
    while ((int) plan.size() < count)
    {
        // The candidate that covers most new pairs; ties go to the earliest in the shuffled order.
        size_t best = 0;
        // Starting at -1 means the first candidate wins even when nothing new is left to cover.
        // The strict comparison keeps the earliest candidate among equals.
        int bestScore = -1;
        for (size_t i = 0; i < candidates.size(); ++i)
            if (const int score = newPairs (candidates[i], covered); score > bestScore)
            {
                best = i;
                bestScore = score;
            }

        // Copied before the erase, which would invalidate a reference into the vector.
        const auto c = candidates[best];
        candidates.erase (candidates.begin() + (std::ptrdiff_t) best);
        for (int a = 0; a < kNumDimensions; ++a)
            for (int b = a + 1; b < kNumDimensions; ++b)
                covered.insert (pairKey (a, c[(size_t) a], b, c[(size_t) b]));

        Configuration config;
        config.index = (int) plan.size();
        config.sampleRate = kSampleRates[c[0]];
        config.blockSize = kBlockSizes[c[1]];
        // Varying blocks get a random limit of 256 or 1024, and that limit is what prepareToPlay
        // is told.
        config.maxBlock = config.blockSize > 0 ? config.blockSize : (random.nextBool() ? 256 : 1024);
        config.mono = c[2] == 1;
        config.sidechain = c[3] == 0 ? 0 : (random.nextBool() ? 1 : 2);
        config.offline = c[4] == 1;
        // For example, strictness 5 with blocks of 512 gives (0.3 + 0.6) × 1 = 0.9 s, and blocks
        // of 1 at 48000 Hz give 0.054 s.
        config.seconds = (0.3 + 0.12 * strictness) * costFactor (config.sampleRate, config.blockSize);
        plan.push_back (config);
    }
    return plan;
}
} // namespace varneq::validate
