#pragma once

#include "LevelBound.h"
#include "Plan.h"
#include "ProductParameters.h"
#include "Report.h"
#include "Signals.h"

#include <array>
#include <functional>
#include <memory>

// Drives the plug-in, as a host sees it (loaded from its bundle through JUCE's VST3 or LV2 hosting), through the
// configurations of a plan: prepares it, plays programme material while changing parameters at
// random, saves and restores state in the middle of playback, loads states of other instances,
// checks every block of output and, at the end of each configuration, that silence in gives silence
// out. Any failed check throws ValidationFailure; StepTracker says where.
namespace varneq::validate
{
// Makes a new instance of the plug-in prepared for the rate and block size, or returns null and
// says why.
using InstanceFactory = std::function<std::unique_ptr<juce::AudioProcessor> (double sampleRate, int blockSize,
                                                                             juce::String& error)>;

struct Options
{
    InstanceFactory createInstance;
    juce::String description;       // what is being validated (format and bundle), for the report
    bool lv2 = false;               // fixed ports (stereo only, sidechain always connected); linear
                                    // parameter mapping between minimum and maximum
    juce::int64 seed = 1;
    int strictness = 5;   // 1..10: more configurations, longer playback, closer to real-time pacing
    bool verbose = false; // one line per configuration
};

class Validator
{
public:
    explicit Validator (const Options& options);
    ~Validator();

    // Runs the whole plan; throws ValidationFailure at the first failed check.
    void run();
    const Figures& getFigures() const noexcept { return figures; }
    // The plug-in's settings as the host sees them now (for a failure report).
    juce::String describeSettings() const;

private:
    std::unique_ptr<juce::AudioProcessor> createInstance (double sampleRate, int blockSize);
    void replaceInstance (const Configuration& config);
    void prepare (const Configuration& config);
    void play (const Configuration& config, juce::Random& random);
    void checkSilence (const Configuration& config, juce::Random& random);

    int nextBlockSize (const Configuration& config, juce::Random& random) const;
    void processHostBlock (const Configuration& config, int numSamples, juce::Random& random, bool silent,
                           double changeProbability);
    void processPiece (int numSamples, bool silent);
    void checkOutput (int numSamples);
    void updateCeiling();
    void pace (const Configuration& config);
    void waitForWallClock (int milliseconds);

    void changeParameter (ProductParameters& target, juce::Random& random, bool insideBlock);
    void applyChanges (int count, juce::Random& random, bool insideBlock);
    void roundTripState();
    void loadForeignState (juce::Random& random);
    // Compares the host's values with those expected from source (this instance's or another's view).
    void compareValues (const std::vector<float>& expected, const ProductParameters& source, const juce::String& what);
    static bool maySwitchSmoothFoldNow (const ProductParameters& view, int band);
    void noteSmoothFoldCandidates();
    bool isAutomaticSmoothFoldSwitch (const ProductParameters& view, bool ownHistory, int index, float expected,
                                      float actual) const;
    void setProductParameter (juce::AudioProcessorParameter* parameter, float value);

    Options options;
    Figures figures;
    std::unique_ptr<juce::AudioProcessor> instance;
    ProductParameters parameters;
    std::unique_ptr<juce::AudioProcessor> donor; // another instance whose states this one loads
    ProductParameters donorParameters;

    // The current preparation.
    std::unique_ptr<SignalSource> signal;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int mainInputs = 2, sidechainInputs = 0, mainOutputs = 2;
    bool feedSidechain = false;
    double sampleRate = 48000.0;
    int64_t samplesPlayed = 0;
    int64_t blockIndex = 0;
    int longestLatency = 0; // the longest latency the plug-in reported since it was prepared
    juce::uint32 wallStartMs = 0;

    // The output ceiling, held for a while after the parameters allowed more, since the output
    // still carries what went in under the old settings.
    double heldPeak = 1.0;
    int64_t holdUntil = 0;
    bool hostBypassed = false;

    // Bands that qualified for the automatic switch to the smooth engine in some block since the
    // host last set their smoothFold or read the values back with a state load.
    std::array<bool, kNumBands> smoothFoldMayHaveSwitched {};
};
} // namespace varneq::validate
