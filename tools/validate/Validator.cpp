#include "Validator.h"

#include <cmath>
#include <iostream>

namespace juce
{
// JUCE's Linux message loop step, as JUCE's own plug-in wrappers use it to run a host-driven loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace varneq::validate
{
namespace
{
constexpr int kFreshInstanceEvery = 6;   // configurations played by one instance before a new one
constexpr float kSilenceLevel = 1.0e-5f; // -100 dBFS: what counts as silence after the tail

// Delivers what the host side has pending (latency changes, parameter updates), without waiting.
void dispatchPendingMessages()
{
    for (int i = 0; i < 64 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

juce::String dbfs (double linear)
{
    return juce::String (20.0 * std::log10 (std::max (linear, 1.0e-12)), 1) + " dBFS";
}

// The longest fold range any used band can move by, in ms (the Time-mode table and custom range).
double longestFoldMs (const ProductParameters& p)
{
    double longest = 0.0;
    for (int b = 0; b < kNumBands; ++b)
    {
        if (! p.bandSwitch (b, used))
            continue;
        const int rangeIndex = p.bandChoice (b, range, 5);
        const double ms[] = { 5.0, 10.0, 20.0, 100.0, (double) p.bandPlain (b, rangeMs) };
        longest = std::max (longest, ms[rangeIndex]);
    }
    return longest;
}

// How long the most resonant band rings before it is 100 dB down, in ms: a resonance of Q at f
// decays by 1/e every Q / (pi f) seconds. The slots split a band into sub-bands down to 0.42 f
// with three times its Q (at most 12), and a Brownian band wanders down to 1/16 of f with four times
// its Q (at most 50); those are the worst cases taken here.
double longestRingMs (const ProductParameters& p)
{
    double longest = 0.0;
    for (int b = 0; b < kNumBands; ++b)
    {
        if (! p.bandSwitch (b, used) || ! p.bandSwitch (b, on))
            continue;
        const double q = std::max (0.3, (double) p.bandPlain (b, BandField::q));
        const double f = p.bandPlain (b, freq);
        const bool brownian = p.bandChoice (b, shape, 11) == shapeBrownian;
        const double ringQ = brownian ? std::min (50.0, 4.0 * q) : std::max (q, std::min (12.0, 3.0 * q));
        const double ringF = brownian ? std::max (20.0, f / 16.0) : std::max (8.0, 0.42 * f);
        longest = std::max (longest, 11.5 * 1000.0 * ringQ / (juce::MathConstants<double>::pi * ringF));
    }
    return std::min (longest, 10000.0);
}
} // namespace

Validator::Validator (const Options& o) : options (o) {}

Validator::~Validator()
{
    donor.reset();
    instance.reset();
}

std::unique_ptr<juce::AudioProcessor> Validator::createInstance (double rate, int blockSize)
{
    juce::String error;
    auto created = options.createInstance (rate, blockSize, error);
    if (created == nullptr)
        fail ("could not create a plug-in instance: " + error);
    ++figures.instances;
    return created;
}

void Validator::replaceInstance (const Configuration& config)
{
    StepTracker::setStep ("create a new instance");
    instance.reset();
    instance = createInstance (config.sampleRate, config.maxBlock);
    if (const auto error = parameters.bind (*instance, options.lv2); error.isNotEmpty())
        fail (error);
    hostBypassed = false;
}

juce::String Validator::describeSettings() const
{
    if (instance == nullptr || parameters.all().empty())
        return "    (no instance)";
    return parameters.describeSettings() + "\n    latency " + juce::String (instance->getLatencySamples())
           + " samples, tail " + juce::String (instance->getTailLengthSeconds(), 4) + " s";
}

//==================================================================================================
void Validator::run()
{
    StepTracker::setRun (options.description + ", seed " + juce::String (options.seed)
                         + ", strictness " + juce::String (options.strictness));
    const auto plan = makePlan (options.seed, options.strictness);

    for (const auto& config : plan)
    {
        StepTracker::setConfiguration ("#" + juce::String (config.index + 1) + " of " + juce::String ((int) plan.size())
                                       + ": " + config.describe());
        juce::Random random (options.seed * 1000003 + config.index);

        if (instance == nullptr || config.index % kFreshInstanceEvery == 0)
            replaceInstance (config);

        prepare (config);
        play (config, random);
        checkSilence (config, random);

        StepTracker::setStep ("release");
        instance->releaseResources();
        ++figures.configurations;
        if (options.verbose)
            std::cout << "  ok: " << config.describe() << std::endl;
    }
}

void Validator::prepare (const Configuration& config)
{
    StepTracker::setStep ("set the layout and prepare");
    auto layout = instance->getBusesLayout();
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        fail ("the plug-in has no main buses");

    const auto mainSet = config.mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    layout.inputBuses.getReference (0) = mainSet;
    layout.outputBuses.getReference (0) = mainSet;

    // VST3 switches the sidechain bus on and off. An LV2 plug-in's ports are fixed and all connected;
    // there the sidechain is "off" when the host feeds it silence.
    const bool isVst3 = ! options.lv2;
    if (layout.inputBuses.size() > 1 && isVst3)
        layout.inputBuses.getReference (1) = config.sidechain == 0   ? juce::AudioChannelSet::disabled()
                                             : config.sidechain == 1 ? juce::AudioChannelSet::mono()
                                                                     : juce::AudioChannelSet::stereo();

    if (! instance->setBusesLayout (layout))
    {
        if (isVst3 || ! config.mono)
            fail ("the plug-in refused the layout: " + config.describe());
        // LV2 ports are fixed: the bundle declares stereo only, so a mono configuration runs in stereo.
        ++figures.skippedLayouts;
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
        if (! instance->setBusesLayout (layout))
            fail ("the plug-in refused its stereo layout");
    }

    // Preparing again (JUCE's LV2 host even makes a new plug-in instance and hands it the old one's
    // state) must keep every setting.
    const auto beforePrepare = parameters.snapshot();
    instance->setNonRealtime (config.offline);
    instance->prepareToPlay (config.sampleRate, config.maxBlock);

    mainInputs = instance->getMainBusNumInputChannels();
    mainOutputs = instance->getMainBusNumOutputChannels();
    sidechainInputs = instance->getTotalNumInputChannels() - mainInputs;
    feedSidechain = config.sidechain > 0 && sidechainInputs > 0;
    const int expectedMain = layout.getMainInputChannels();
    if (mainInputs != expectedMain || mainOutputs != expectedMain)
        fail ("after preparing, the main buses have " + juce::String (mainInputs) + " in and "
              + juce::String (mainOutputs) + " out channels");
    if (isVst3 && sidechainInputs != config.sidechain)
        fail ("after preparing, the sidechain has " + juce::String (sidechainInputs) + " channels");

    const int channels = std::max ({ instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels(), 1 });
    buffer.setSize (channels, config.maxBlock, false, true, false);
    sampleRate = config.sampleRate;
    signal = std::make_unique<SignalSource> (options.seed ^ (config.index * 7919 + 17), config.sampleRate);
    samplesPlayed = 0;
    blockIndex = 0;
    longestLatency = 0;
    wallStartMs = juce::Time::getMillisecondCounter();

    const double tail = instance->getTailLengthSeconds();
    if (! std::isfinite (tail) || tail < 0.0)
        fail ("the plug-in reports a tail of " + juce::String (tail) + " s");
    if (instance->getLatencySamples() < 0)
        fail ("the plug-in reports a negative latency");

    heldPeak = levelBound (parameters, SignalSource::kMainPeak).peak;
    holdUntil = 0;

    StepTracker::setStep ("prepare: settings kept");
    processPiece (std::min (64, config.maxBlock), true);
    dispatchPendingMessages();
    compareValues (beforePrepare, parameters, "after preparing again");
}

//==================================================================================================
int Validator::nextBlockSize (const Configuration& config, juce::Random& random) const
{
    if (config.blockSize > 0)
        return config.blockSize;
    // Varying: full blocks, any size, and runs of tiny ones, as hosts that split blocks send them.
    const float r = random.nextFloat();
    if (r < 0.3f)
        return config.maxBlock;
    if (r < 0.6f)
        return 1 + random.nextInt (config.maxBlock);
    if (r < 0.8f)
        return 1 + random.nextInt (std::min (16, config.maxBlock));
    return std::max (1, config.maxBlock / (2 + random.nextInt (6)));
}

void Validator::play (const Configuration& config, juce::Random& random)
{
    const auto total = (int64_t) (config.seconds * config.sampleRate);
    const double changeProbability = 0.3 + 0.05 * options.strictness;

    // Sometimes jump to a very different setting at once, as loading a preset would.
    if (random.nextBool())
    {
        StepTracker::setStep ("playback: a burst of parameter changes", blockIndex);
        applyChanges (40 + random.nextInt (60), random, false);
    }

    // The state steps happen somewhere in the middle of the playback.
    const auto roundTripAt = total / 4 + (int64_t) (random.nextDouble() * (double) total / 2);
    const auto foreignAt = total / 4 + (int64_t) (random.nextDouble() * (double) total / 2);
    bool roundTripDone = false, foreignDone = false;

    while (samplesPlayed < total)
    {
        if (! roundTripDone && samplesPlayed >= roundTripAt)
        {
            roundTripDone = true;
            roundTripState();
        }
        if (! foreignDone && samplesPlayed >= foreignAt)
        {
            foreignDone = true;
            loadForeignState (random);
        }
        if (auto* bypass = instance->getBypassParameter(); bypass != nullptr && random.nextFloat() < 0.004f)
        {
            StepTracker::setStep ("playback: host bypass toggle", blockIndex);
            hostBypassed = ! hostBypassed;
            bypass->setValueNotifyingHost (hostBypassed ? 1.0f : 0.0f);
            ++figures.hostBypassToggles;
        }

        StepTracker::setStep ("playback", blockIndex);
        processHostBlock (config, nextBlockSize (config, random), random, false, changeProbability);
        pace (config);
    }

    // Leave the host bypass off, so the next steps hear the plug-in.
    if (hostBypassed)
        if (auto* bypass = instance->getBypassParameter())
        {
            hostBypassed = false;
            bypass->setValueNotifyingHost (0.0f);
            ++figures.hostBypassToggles;
        }
}

void Validator::processHostBlock (const Configuration& config, int numSamples, juce::Random& random, bool silent,
                                  double changeProbability)
{
    if (random.nextDouble() < changeProbability)
        applyChanges (1 + random.nextInt (1 + options.strictness / 2), random, false);

    // Some blocks are split into pieces with parameter changes between them: sub-block automation.
    int pieces = 1;
    if (numSamples >= 2 && random.nextDouble() < changeProbability * 0.4)
        pieces = 2 + random.nextInt (std::min (3, numSamples - 1));

    int remaining = numSamples;
    for (int piece = 0; piece < pieces; ++piece)
    {
        const int n = piece == pieces - 1 ? remaining : 1 + random.nextInt (remaining - (pieces - piece - 1));
        if (piece > 0)
            applyChanges (1 + random.nextInt (2), random, true);
        processPiece (n, silent);
        remaining -= n;
    }
    juce::ignoreUnused (config);
}

void Validator::processPiece (int n, bool silent)
{
    buffer.setSize (buffer.getNumChannels(), n, false, false, true);
    buffer.clear();
    if (! silent)
    {
        signal->fillMain (buffer, 0, mainInputs, 0, n);
        if (feedSidechain)
            signal->fillSidechain (buffer, mainInputs, sidechainInputs, 0, n);
    }
    signal->advance (n);

    updateCeiling();
    noteSmoothFoldCandidates();
    instance->processBlock (buffer, midi);
    midi.clear();
    checkOutput (n);
    longestLatency = std::max (longestLatency, instance->getLatencySamples());

    samplesPlayed += n;
    ++blockIndex;
    ++figures.blocks;
    figures.samples += n;
}

void Validator::updateCeiling()
{
    // The output still carries, for the latency, the kernel and the longest fold delay, what went in
    // under the previous settings: a higher bound is held that long.
    const auto bound = levelBound (parameters, SignalSource::kMainPeak);
    if (bound.runawayRes)
        ++figures.blocksWithRunawayRes;
    const int64_t window = (int64_t) instance->getLatencySamples()
                           + (int64_t) std::ceil (instance->getTailLengthSeconds() * sampleRate)
                           + (int64_t) (3.0 * sampleRate);
    if (bound.peak >= heldPeak || samplesPlayed >= holdUntil)
    {
        heldPeak = bound.peak;
        holdUntil = samplesPlayed + window;
    }
}

void Validator::checkOutput (int n)
{
    float peak = 0.0f;
    for (int c = 0; c < mainOutputs; ++c)
    {
        const float* y = buffer.getReadPointer (c);
        for (int i = 0; i < n; ++i)
        {
            if (! std::isfinite (y[i]))
                fail ("output sample " + juce::String (i) + " of channel " + juce::String (c) + " is " + juce::String (y[i]));
            peak = std::max (peak, std::abs (y[i]));
        }
    }
    const double peakDb = 20.0 * std::log10 (std::max (peak, 1.0e-10f));
    figures.loudestDbfs = std::max (figures.loudestDbfs, (float) peakDb);

    const double boundDb = 20.0 * std::log10 (heldPeak);
    const double ceilingDb = std::max (kFixedCeilingDbfs, boundDb);
    if (boundDb > kFixedCeilingDbfs)
        ++figures.blocksAtRaisedCeiling;
    else
        ++figures.blocksAtFixedCeiling;
    if (peakDb > ceilingDb)
        fail ("the output peaks at " + dbfs (peak) + ", above the ceiling of " + juce::String (ceilingDb, 1)
              + " dBFS (the parameters allow " + juce::String (boundDb, 1) + " dBFS on an input peaking at "
              + dbfs (SignalSource::kMainPeak) + ")");
}

void Validator::waitForWallClock (int milliseconds)
{
    // Keeps the pacing clock in step: the pause is not audio the real-time playback owes.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    wallStartMs += (juce::uint32) milliseconds;
}

void Validator::pace (const Configuration& config)
{
    dispatchPendingMessages();
    if (config.offline)
        return;

    // Real time: the plug-in's timer ticks on its own message thread in wall-clock time, so audio is
    // played no faster than `speed` times real time (real time itself at the highest strictness).
    const double speed = options.strictness >= 8 ? 1.0 : options.strictness >= 5 ? 2.0 : 4.0;
    const double audioMs = 1000.0 * (double) samplesPlayed / sampleRate;
    while ((double) (juce::Time::getMillisecondCounter() - wallStartMs) * speed < audioMs)
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
}

//==================================================================================================
void Validator::setProductParameter (juce::AudioProcessorParameter* parameter, float value)
{
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (value);
    parameter->endChangeGesture();
}

void Validator::changeParameter (ProductParameters& target, juce::Random& random, bool insideBlock)
{
    const int index = random.nextInt (kNumProductParameters);
    auto* parameter = target.all()[(size_t) index];

    float value;
    const float r = random.nextFloat();
    if (r < 0.4f)
        value = random.nextFloat();
    else if (r < 0.55f)
        value = 0.0f;
    else if (r < 0.7f)
        value = 1.0f;
    else if (r < 0.8f)
        value = parameter->getDefaultValue();
    else
        value = juce::jlimit (0.0f, 1.0f, parameter->getValue() + 0.1f * (random.nextFloat() - 0.5f));

    // Automation plays back without gestures; a user's knob turn brackets its changes with one.
    const bool gesture = random.nextBool();
    if (gesture)
        setProductParameter (parameter, value);
    else
        parameter->setValue (value);

    if (&target == &parameters)
    {
        if (index < kNumBands * 19 && index % 19 == smoothFold)
            smoothFoldMayHaveSwitched[(size_t) (index / 19)] = false;
        ++figures.changes;
        figures.changesWithGesture += gesture ? 1 : 0;
        figures.changesInsideBlocks += insideBlock ? 1 : 0;
        figures.touched[(size_t) index] = true;
    }
}

void Validator::applyChanges (int count, juce::Random& random, bool insideBlock)
{
    for (int i = 0; i < count; ++i)
        changeParameter (parameters, random, insideBlock);
}

//==================================================================================================
// Whether the plug-in's control tick may switch the band to its smooth engine now: it does so by
// itself when the host automates the band's frequency or fold time in a quick run (four changes,
// each within 200 ms) or raises its LFO depth from zero, for a used, active band folding in Time
// mode, not in parallel, and neither Brownian nor Runaway Res.
bool Validator::maySwitchSmoothFoldNow (const ProductParameters& view, int band)
{
    return view.bandSwitch (band, used) && view.bandSwitch (band, on) && view.bandChoice (band, foldMode, 5) == foldTime
           && ! view.bandSwitch (band, parallel) && view.bandChoice (band, shape, 11) != shapeBrownian
           && view.bandChoice (band, shape, 11) != shapeRunawayRes;
}

void Validator::noteSmoothFoldCandidates()
{
    for (int b = 0; b < kNumBands; ++b)
        if (maySwitchSmoothFoldNow (parameters, b))
            smoothFoldMayHaveSwitched[(size_t) b] = true;
}

bool Validator::isAutomaticSmoothFoldSwitch (const ProductParameters& view, bool ownHistory, int index, float expected,
                                             float actual) const
{
    // The switch goes through the host, as a user's would, so it may land between a save and the
    // values compared. A switch made while the plug-in processes offline reaches the host only as an
    // output parameter change of that block, which JUCE's VST3 hosting passes to the plug-in's edit
    // controller but not to the values the host reads back: the host learns of it only when it
    // loads a state. So a switch counts as the plug-in's own when the band qualifies now, or (for
    // this instance) qualified in some block since the host last set the band's smoothFold.
    if (index >= kNumBands * 19 || index % 19 != smoothFold || ! (expected < 0.5f && actual > 0.5f))
        return false;
    const int b = index / 19;
    return maySwitchSmoothFoldNow (view, b) || (ownHistory && smoothFoldMayHaveSwitched[(size_t) b]);
}

void Validator::compareValues (const std::vector<float>& expected, const ProductParameters& source,
                               const juce::String& what)
{
    const bool ownHistory = &source == &parameters;
    const auto actual = parameters.snapshot();
    for (size_t i = 0; i < expected.size(); ++i)
    {
        if (parameters.sameValue ((int) i, expected[i], actual[i]))
            continue;
        if (isAutomaticSmoothFoldSwitch (source, ownHistory, (int) i, expected[i], actual[i]))
        {
            ++figures.automaticSmoothFoldSwitches;
            continue;
        }
        fail (what + ": parameter " + ProductParameters::identifierAt ((int) i) + " (\""
              + ProductParameters::displayNameAt ((int) i) + "\") is " + juce::String (actual[i], 6)
              + " (normalised), expected " + juce::String (expected[i], 6));
    }
}

void Validator::roundTripState()
{
    StepTracker::setStep ("state round trip: save", blockIndex);
    const auto before = parameters.snapshot();
    const int switchesBefore = figures.automaticSmoothFoldSwitches;
    juce::MemoryBlock saved;
    instance->getStateInformation (saved);
    if (saved.isEmpty())
        fail ("the plug-in saved an empty state");

    StepTracker::setStep ("state round trip: load its own state during playback", blockIndex);
    instance->setStateInformation (saved.getData(), (int) saved.getSize());
    // The host learns parameter values from the plug-in as it processes (LV2 reports them from its
    // run call), so one block is played before the values are compared.
    processPiece (std::max (1, std::min (64, buffer.getNumSamples() > 0 ? buffer.getNumSamples() : 1)), false);
    dispatchPendingMessages();
    compareValues (before, parameters, "after loading the state it had just saved");
    // Loading a state makes the host read every value back from the plug-in.
    smoothFoldMayHaveSwitched.fill (false);

    StepTracker::setStep ("state round trip: save again", blockIndex);
    juce::MemoryBlock again;
    instance->getStateInformation (again);
    if (figures.automaticSmoothFoldSwitches == switchesBefore && again != saved)
        fail ("the state saved after loading a state differs from it (" + juce::String ((int) saved.getSize()) + " and "
              + juce::String ((int) again.getSize()) + " bytes)");
    ++figures.roundTrips;
}

void Validator::loadForeignState (juce::Random& random)
{
    StepTracker::setStep ("state from another instance: prepare it", blockIndex);
    // Mostly an instance that has lived through its own changes; now and then a brand-new one, whose
    // state resets everything.
    const bool fresh = donor == nullptr || random.nextInt (4) == 0;
    if (fresh)
    {
        donor.reset();
        donor = createInstance (48000.0, 512);
        if (const auto error = donorParameters.bind (*donor, options.lv2); error.isNotEmpty())
            fail ("another instance: " + error);
        auto layout = donor->getBusesLayout();
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
        if (! donor->setBusesLayout (layout))
            fail ("another instance refused the stereo layout");
        donor->setNonRealtime (false);
        donor->prepareToPlay (48000.0, 512);
    }
    if (! fresh || random.nextBool())
        for (int i = 0, n = 20 + random.nextInt (120); i < n; ++i)
            changeParameter (donorParameters, random, false);

    // The other instance applies its changes as it processes, then saves.
    juce::AudioBuffer<float> silence (std::max (donor->getTotalNumInputChannels(), donor->getTotalNumOutputChannels()), 64);
    silence.clear();
    juce::MidiBuffer none;
    donor->processBlock (silence, none);
    dispatchPendingMessages();
    juce::MemoryBlock state;
    donor->getStateInformation (state);
    const auto donorValues = donorParameters.snapshot();

    StepTracker::setStep ("state from another instance: load it during playback", blockIndex);
    instance->setStateInformation (state.getData(), (int) state.getSize());
    processPiece (std::max (1, std::min (64, buffer.getNumSamples())), false);
    dispatchPendingMessages();
    compareValues (donorValues, donorParameters, "after loading the state of another instance");
    smoothFoldMayHaveSwitched.fill (false);
    ++figures.foreignStates;
}

//==================================================================================================
void Validator::checkSilence (const Configuration& config, juce::Random& random)
{
    // Blocks of one and seven samples cost too much per second for the long wait; the check runs for
    // them only at the highest strictness.
    if (config.blockSize > 0 && config.blockSize <= 7 && options.strictness < 8)
        return;

    StepTracker::setStep ("silence check: switch off Runaway Res bands and fold feedback", blockIndex);
    for (int b = 0; b < kNumBands; ++b)
    {
        if (parameters.bandSwitch (b, used) && parameters.bandChoice (b, shape, 11) == shapeRunawayRes)
            setProductParameter (parameters.band (b, on), 0.0f);
        if (parameters.bandPlain (b, fb) > 0.0f)
            setProductParameter (parameters.band (b, fb), 0.0f);
    }
    // In real time the plug-in's control tick, on its own timer, has to see the switches before the
    // wait begins: a little audio goes through at the pace of the playback.
    for (int i = 0; i < 4; ++i)
    {
        processHostBlock (config, nextBlockSize (config, random), random, true, 0.0);
        pace (config);
    }
    if (! config.offline)
        waitForWallClock (100);

    // The tail: the latency, the kernel, the longest fold delay (the latency plus the fold range),
    // the ringing of the most resonant band and a quarter of a second for smoothers and glides. The
    // latency is the longest reported in this configuration: after a change the audio keeps the old
    // delay until the new kernel has been crossfaded in. VST3 reports the tail (what the kernel and the
    // bands ring beyond the latency); LV2 has no tail, so the longest kernel that latency allows is
    // assumed.
    const auto latency = (int64_t) std::max (longestLatency, instance->getLatencySamples());
    const double foldMs = longestFoldMs (parameters);
    auto kernel = (int64_t) std::ceil (instance->getTailLengthSeconds() * sampleRate);
    if (options.lv2)
        kernel = std::min ((int64_t) 262144, (int64_t) juce::nextPowerOfTwo ((int) ((double) latency
                     + (foldMs + 5.0 + 1200.0) * 0.001 * sampleRate) + 2048));
    const auto folds = (int64_t) ((2.0 * foldMs + longestRingMs (parameters) + 250.0) * 0.001 * sampleRate);
    const auto wait = latency + kernel + folds;

    StepTracker::setStep ("silence check: silence in for the tail (" + juce::String (wait) + " samples)", blockIndex);
    // The tail can grow while the wait runs: the plug-in designs its filters for the last settings over
    // a few control ticks. The wait follows the longest tail reported meanwhile.
    auto waitFor = wait;
    for (int64_t done = 0; done < waitFor;)
    {
        const int n = nextBlockSize (config, random);
        processHostBlock (config, n, random, true, 0.0);
        pace (config);
        done += n;
        if (! options.lv2)
        {
            const auto reported = (int64_t) std::ceil (instance->getTailLengthSeconds() * sampleRate);
            if (reported > kernel)
            {
                waitFor += reported - kernel;
                kernel = reported;
            }
        }
    }
    const auto waited = waitFor;

    StepTracker::setStep ("silence check: silence out", blockIndex);
    const auto window = (int64_t) (0.1 * sampleRate);
    for (int64_t done = 0; done < window;)
    {
        const int n = nextBlockSize (config, random);
        processHostBlock (config, n, random, true, 0.0);
        pace (config);
        for (int c = 0; c < mainOutputs; ++c)
            if (const float level = buffer.getMagnitude (c, 0, n); level > kSilenceLevel)
            {
                fail ("silence in gives " + dbfs (level) + " on channel " + juce::String (c) + " after " + juce::String (waited + done)
                      + " samples of silence (latency " + juce::String (latency) + ", reported tail "
                      + juce::String (kernel) + " samples)");
            }
        done += n;
    }
    ++figures.silenceChecks;
}
} // namespace varneq::validate
