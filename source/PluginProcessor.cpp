#include "PluginProcessor.h"

#include "PluginState.h"
#include "modulation/EnvelopeDetector.h"
#include "modulation/GrandModState.h"

#include <cmath>

using namespace varneq;

namespace
{
juce::NormalisableRange<float> rangeOf (const params::ParamSpec& p)
{
    return { p.start, p.end, p.interval, p.skew, false };
}

juce::StringArray labelsOf (const params::ChoiceList& list)
{
    juce::StringArray labels;
    for (int i = 0; i < list.size; ++i)
        labels.add (list.labels[i]);
    return labels;
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const juce::String& id, const juce::String& name,
                                                          const params::ParamSpec& p)
{
    const juce::ParameterID pid { id, params::kVersionHint };
    switch (p.kind)
    {
        case params::Kind::boolean:
            return std::make_unique<juce::AudioParameterBool> (pid, name, p.defaultValue > 0.5f);
        case params::Kind::choice:
            return std::make_unique<juce::AudioParameterChoice> (pid, name, labelsOf (p.choices), (int) p.defaultValue);
        case params::Kind::floating:
            break;
    }
    return std::make_unique<juce::AudioParameterFloat> (pid, name, rangeOf (p), p.defaultValue);
}

// Resolves a band parameter name to its index by its first letters, never by string comparison,
// so that it is cheap enough for any thread. Unknown names fall on some valid index.
params::BandParam bandParamFromName (const char* name) noexcept
{
    using namespace params;
    if (name == nullptr || name[0] == 0)
        return used;

    const char second = name[1];
    switch (name[0])
    {
        case 'u': return used;
        case 'o': return on;
        case 'g': return gain;
        case 'q': return q;
        case 't': return params::time;
        case 'p': return parallel;
        case 'f': return second == 'o' ? foldMode : (second == 'b' ? fb : freq);
        case 's': return second == 'm' ? smoothFold : shape;
        case 'r':
            if (second == 0 || name[2] == 0 || name[3] == 0 || name[4] == 0 || name[5] == 0)
                return range;
            return name[5] == 'H' ? rangeHz : rangeMs;
        case 'l':
            if (second == 0 || name[2] == 0 || name[3] == 0)
                return lfoWave;
            return name[3] == 'R' ? lfoRate : (name[3] == 'D' ? lfoDepth : lfoWave);
        case 'a':
            if (second == 0 || name[2] == 0 || name[3] == 0)
                return aux1;
            return name[3] == '2' ? aux2 : aux1;
        default: return used;
    }
}

float gainFromDb (float db) noexcept
{
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}

// The message manager lock when called on a thread other than the message thread, else nothing.
std::optional<juce::MessageManagerLock> lockMessageThreadIfElsewhere()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
        return std::nullopt;
    return std::optional<juce::MessageManagerLock> (std::in_place);
}

constexpr int64_t kOfflineFirstTickCounter = int64_t (1) << 30;
constexpr int64_t kOfflineStaleCounter = int64_t (1) << 29;
} // namespace

//==================================================================================================
VarnEQProcessor::VarnEQProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)),
      messageThreadLock (lockMessageThreadIfElsewhere()),
      apvts (*this, &undoManager, "PARAMS", createLayout())
{
    apvts.state.addListener (this);
    listenedTree = apvts.state;

    for (size_t i = 0; i < slots.size(); ++i)
    {
        slots[i] = std::make_unique<WeirdSlot>();
        slots[i]->setSlotIndex ((int) i);
        slots[i]->setCrossfadePosition (&firEngine.positionSource());
    }

    for (int b = 0; b < kNumBands; ++b)
        for (const auto& p : params::bandParams)
            apvts.addParameterListener (bandParamID (b, p.id), this);
    for (auto* id : { "outGain", "agc", "zeroLat", "linPhase" })
        apvts.addParameterListener (id, this);

    for (int b = 0; b < kNumBands; ++b)
        for (size_t i = 0; i < params::bandParams.size(); ++i)
            bandCache[(size_t) b][i] = apvts.getRawParameterValue (bandParamID (b, params::bandParams[i].id));

    const auto& hostParams = getParameters();
    bandOfParameter.assign ((size_t) hostParams.size(), -1);
    for (int b = 0; b < kNumBands; ++b)
        for (auto* name : { "freq", "time" })
        {
            auto* p = apvts.getParameter (bandParamID (b, name));
            bandOfParameter[(size_t) p->getParameterIndex()] = b;
            p->addListener (this);
        }

    for (int m = 0; m < 4; ++m)
        macroCache[(size_t) m] = apvts.getRawParameterValue ("macro" + juce::String (m + 1));
    // The model reads the macros' base values through the same handles. Its LFOs already hold their
    // default curves, filled as the model was built.
    modulation.setMacroHandles (macroCache);

    pOutGain = globalHandle ("outGain");
    pInGain = globalHandle ("inGain");
    pAgc = globalHandle ("agc");
    pPolarity = globalHandle ("polarity");
    pBypass = globalHandle ("bypassAll");
    pClipOn = globalHandle ("clipOn");
    pClipMode = globalHandle ("clipMode");
    pZeroLat = globalHandle ("zeroLat");
    pLinPhase = globalHandle ("linPhase");
    pMix = globalHandle ("mix");
    pBandsSerial = globalHandle ("bandsSerial");

    for (int i = 0; i < kNumBands; ++i)
        serialOrder[(size_t) i].store (i);

    holdOffAutoSmoothing();
    startTimer (kTimerIntervalMs);
    messageThreadLock.reset();
}

VarnEQProcessor::~VarnEQProcessor()
{
    // The control tick and the parameter state's flush stay out until the last member is gone, as in
    // JUCE's own VST3 wrapper when it releases a plug-in on Linux (see messageThreadLock).
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && ! mm->isThisTheMessageThread())
        messageThreadLock.emplace();

    // The timer goes first, so no control tick can start while members are being destroyed; the tick
    // lock waits for an offline tick in progress.
    stopTimer();
    const TickLock::ScopedLockType lock (tickLock);

    for (int b = 0; b < kNumBands; ++b)
    {
        for (const auto& p : params::bandParams)
            apvts.removeParameterListener (bandParamID (b, p.id), this);
        for (auto* name : { "freq", "time" })
            apvts.getParameter (bandParamID (b, name))->removeListener (this);
    }
    for (auto* id : { "outGain", "agc", "zeroLat", "linPhase" })
        apvts.removeParameterListener (id, this);

    listenedTree.removeListener (this);
    apvts.state.removeListener (this);
}

std::atomic<float>* VarnEQProcessor::globalHandle (const char* id) const
{
    auto* handle = apvts.getRawParameterValue (id);
    jassert (handle != nullptr);
    return handle;
}

//==================================================================================================
juce::AudioProcessorValueTreeState::ParameterLayout VarnEQProcessor::createLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> all;
    all.reserve ((size_t) params::kNumParams);

    for (int b = 0; b < kNumBands; ++b)
        for (const auto& p : params::bandParams)
            all.push_back (makeParameter (bandParamID (b, p.id), "Band " + juce::String (b + 1) + " " + p.name, p));

    for (const auto& p : params::globalParams)
        all.push_back (makeParameter (p.id, p.name, p));

    return { all.begin(), all.end() };
}

juce::String VarnEQProcessor::bandParamID (int band, const char* name)
{
    return "b" + juce::String (band) + "_" + name;
}

float VarnEQProcessor::paramValue (int band, const char* name) const noexcept
{
    return bandValue (band, bandParamFromName (name));
}

void VarnEQProcessor::resetBandParams (int band)
{
    static constexpr const char* names[] = { "on",      "freq",     "gain", "q",        "time",     "shape",
                                             "range",   "rangeMs",  "lfoWave", "lfoRate", "lfoDepth", "aux1",
                                             "aux2",    "foldMode", "parallel", "rangeHz", "smoothFold" };
    for (auto* name : names)
        if (auto* p = apvts.getParameter (bandParamID (band, name)))
            p->setValueNotifyingHost (p->getDefaultValue());
}

//==================================================================================================
bool VarnEQProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto mainOut = layout.getMainOutputChannelSet();
    if (mainOut != juce::AudioChannelSet::mono() && mainOut != juce::AudioChannelSet::stereo())
        return false;
    if (layout.getMainInputChannelSet() != mainOut)
        return false;

    if (layout.inputBuses.size() > 1)
    {
        const auto sidechain = layout.getChannelSet (true, 1);
        if (! sidechain.isDisabled() && sidechain != juce::AudioChannelSet::mono()
            && sidechain != juce::AudioChannelSet::stereo())
            return false;
    }
    return true;
}

void VarnEQProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // Hosts prepare from a thread of their own, which on Linux is not the plug-in's message thread
    // where the timer runs the control tick; the tick reads the rate and posts kernels into the
    // engine that is being rebuilt here. The tick lock keeps the two apart (the timer skips a tick
    // meanwhile); the audio thread is not running while a host prepares.
    const TickLock::ScopedLockType lock (tickLock);

    currentSampleRate = sampleRate;
    const int channels = std::max (1, getTotalNumOutputChannels());
    const int length = std::max (8192, 4 * maximumBlockSize);

    if (inputCopy.getNumChannels() != channels || inputCopy.getNumSamples() != length)
        inputCopy.setSize (channels, length, false, true, false);
    inputCopy.clear();

    for (auto& slot : slots)
        slot->prepare (sampleRate);

    dryRing.prepare (sampleRate, maximumBlockSize);

    inputGain.reset ((int) std::floor (0.03 * sampleRate));
    inputGain.setCurrentAndTargetValue (gainFromDb (pInGain->load()));
    outputStage.prepare (sampleRate, outputSettings (0));

    // The latency follows the bands at once, so a host that reads it after preparation gets the value
    // playback will use, and the kernel starts with the right delay.
    updateLatency();
    const int samples = (int) std::lround (latencyMs.load() * 0.001 * sampleRate);
    latencySamplesHeld.store (samples);
    setLatencySamples (samples);

    firEngine.prepare (sampleRate, maximumBlockSize, channels, samples);
    kernelDirty.store (true);
}

//==================================================================================================
int VarnEQProcessor::prepareMainChannels (juce::AudioBuffer<float>& buffer) const noexcept
{
    for (int c = getTotalNumInputChannels(); c < getTotalNumOutputChannels(); ++c)
        buffer.clear (c, 0, buffer.getNumSamples());

    // The main bus is the first channels of the buffer; a sidechain follows it, so a mono main bus
    // with a sidechain must not treat the sidechain's first channel as its right channel.
    return std::min ({ buffer.getNumChannels(), std::max (1, getMainBusNumOutputChannels()), 2 });
}

void VarnEQProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    const int k = prepareMainChannels (buffer);

    // Transport for the synchronised LFOs.
    bool playing = false;
    if (auto* playHead = getPlayHead())
        if (auto position = playHead->getPosition())
        {
            playing = position->getIsPlaying();
            if (auto seconds = position->getTimeInSeconds())
                hostTimeSeconds.store (*seconds);
            if (auto bpm = position->getBpm())
                hostBpm.store (juce::jlimit (20.0, 999.0, *bpm));
        }
    hostPlaying.store (playing);

    runOfflineClock (n);

    if (n <= 0 || k <= 0)
        return;

    float* ch[2] = { buffer.getWritePointer (0), k > 1 ? buffer.getWritePointer (1) : nullptr };

    // Input gain, one smoother value per sample shared by both channels.
    inputGain.setTargetValue (gainFromDb (pInGain->load (std::memory_order_relaxed)));
    for (int i = 0; i < n; ++i)
    {
        const float g = inputGain.getNextValue();
        ch[0][i] *= g;
        if (ch[1] != nullptr)
            ch[1][i] *= g;
    }

    runEnvelopeFollowers (buffer, k, n);

    const int latency = latencySamplesHeld.load (std::memory_order_relaxed);

    if (pBypass->load (std::memory_order_relaxed) > 0.5f)
    {
        engineSkipped = true;
        for (int i = 0; i < n; ++i)
        {
            float left = ch[0][i];
            float right = ch[1] != nullptr ? ch[1][i] : left;
            dryRing.pushAndReadDelayed (left, right, latency);
            ch[0][i] = left;
            if (ch[1] != nullptr)
                ch[1][i] = right;
        }
    }
    else
    {
        dryRing.writeBlock (ch[0], ch[1], n);

        if (inputCopy.getNumSamples() < n || inputCopy.getNumChannels() < k)
            inputCopy.setSize (std::max (k, inputCopy.getNumChannels()), std::max (n, inputCopy.getNumSamples()), false,
                               false, true);
        for (int c = 0; c < k; ++c)
            inputCopy.copyFrom (c, 0, buffer, c, 0, n);

        if (engineSkipped)
        {
            // The engine missed the bypassed input; what it still holds from before must not sound
            // again, so it goes on as if the bypass had been silence.
            firEngine.forgetHistory();
            for (auto& slot : slots)
                slot->pause();
            engineSkipped = false;
        }

        runFirStage (buffer, k, n);

        const bool serial = serialFlag.load (std::memory_order_relaxed);
        if (serial != previousSerialRouting)
        {
            for (auto& slot : slots)
                slot->resetFoldGlide();
            previousSerialRouting = serial;
        }
        runBandEngines (buffer, k, n);

        const auto settings = outputSettings (latency);
        const float* dry[2] = { inputCopy.getReadPointer (0), inputCopy.getReadPointer (k > 1 ? 1 : 0) };
        outputStage.process (ch, dry, k, n, dryRing, settings);
    }

    if (editorOpen.load (std::memory_order_relaxed))
        analyser.push (ch[0], n);
}

void VarnEQProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    const int k = prepareMainChannels (buffer);
    if (n <= 0 || k <= 0)
        return;

    engineSkipped = true;
    float* left = buffer.getWritePointer (0);
    float* right = k > 1 ? buffer.getWritePointer (1) : nullptr;
    const int latency = latencySamplesHeld.load (std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
    {
        float l = left[i];
        float r = right != nullptr ? right[i] : l;
        dryRing.pushAndReadDelayed (l, r, latency);
        left[i] = l;
        if (right != nullptr)
            right[i] = r;
    }
}

void VarnEQProcessor::runEnvelopeFollowers (const juce::AudioBuffer<float>& buffer, int mainChannels, int numSamples)
{
    // The sidechain's channels follow the main bus's in the host's buffer.
    const int mainInputs = std::max (1, getMainBusNumInputChannels());
    auto* sidechainBus = getBusCount (true) > 1 ? getBus (true, 1) : nullptr;
    const int sidechainChannels = sidechainBus != nullptr && sidechainBus->isEnabled()
                                      ? std::min (sidechainBus->getNumberOfChannels(), buffer.getNumChannels() - mainInputs)
                                      : 0;
    const float* main[2] = { buffer.getReadPointer (0), mainChannels > 1 ? buffer.getReadPointer (1) : nullptr };
    const float* side[2] = { sidechainChannels > 0 ? buffer.getReadPointer (mainInputs) : nullptr,
                             sidechainChannels > 1 ? buffer.getReadPointer (mainInputs + 1) : nullptr };

    for (int k = 0; k < mod::kNumFollowers; ++k)
    {
        auto& follower = modulation.follower (k);
        const bool useSidechain = follower.sidechain.load (std::memory_order_relaxed) && sidechainChannels > 0;
        const auto* const* source = useSidechain ? side : main;
        EnvelopeDetector::process (follower, source[0], source[1], numSamples, currentSampleRate);
    }
}

OutputStage::Settings VarnEQProcessor::outputSettings (int latencySamples) const noexcept
{
    OutputStage::Settings settings;
    settings.autoGain = pAgc->load (std::memory_order_relaxed) > 0.5f;
    settings.outGainDb = pOutGain->load (std::memory_order_relaxed) + outGainModDb.load (std::memory_order_relaxed);
    settings.polarity = pPolarity->load (std::memory_order_relaxed) > 0.5f;
    settings.clipOn = pClipOn->load (std::memory_order_relaxed) > 0.5f;
    settings.clipMode = pClipMode->load (std::memory_order_relaxed) > 0.5f ? OutputStage::ClipMode::hard
                                                                          : OutputStage::ClipMode::soft;
    settings.wet = pMix->load (std::memory_order_relaxed) / 100.0f + mixModSum.load (std::memory_order_relaxed);
    settings.latencySamples = latencySamples;
    return settings;
}

void VarnEQProcessor::runOfflineClock (int numSamples)
{
    const bool offline = isNonRealtime();
    if (offline != offlineFlag.load (std::memory_order_relaxed))
    {
        offlineFlag.store (offline);
        if (offline)
        {
            offlineClockMs = juce::Time::getMillisecondCounter();
            offlineSampleCounter = kOfflineFirstTickCounter;
        }
    }

    if (! offline)
        return;

    const auto interval = (int64_t) std::max (64, (int) std::floor (currentSampleRate / 30.0));
    if (offlineSampleCounter >= interval)
    {
        const double dt = offlineSampleCounter >= kOfflineStaleCounter ? 1.0 / 30.0
                                                                       : (double) offlineSampleCounter / currentSampleRate;
        {
            const TickLock::ScopedLockType lock (tickLock);
            controlTick (dt, (unsigned int) (juce::int64) offlineClockMs);
        }
        offlineTickCount.fetch_add (1);
        offlineSampleCounter = 0;
    }
    offlineSampleCounter += numSamples;
    offlineClockMs += numSamples / currentSampleRate * 1000.0;
}

void VarnEQProcessor::runFirStage (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    firEngine.process (buffer, numChannels, numSamples, dryRing, latencySamplesHeld.load (std::memory_order_relaxed),
                       isNonRealtime());
}

void VarnEQProcessor::runBandEngines (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    const bool serial = previousSerialRouting;
    float* out[2] = { buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr };
    const float* parallelIn[2] = { inputCopy.getReadPointer (0), inputCopy.getReadPointer (numChannels > 1 ? 1 : 0) };
    const float* serialIn[2] = { out[0], numChannels > 1 ? out[1] : out[0] };

    for (int position = 0; position < kNumBands; ++position)
    {
        const int index = serial ? juce::jlimit (0, kNumBands - 1, serialOrder[(size_t) position].load()) : position;
        // Kind-0 slots return at once, but they note the pause, so a band that comes back starts clean.
        slots[(size_t) index]->process (serial ? serialIn : parallelIn, out, numChannels, numSamples);
    }
}

//==================================================================================================
void VarnEQProcessor::timerCallback()
{
    if (offlineFlag.load() || isNonRealtime())
        return;

    if (tickLock.tryEnter())
    {
        controlTick (-1.0, juce::Time::getMillisecondCounter());
        tickLock.exit();
    }
}






//==================================================================================================
void VarnEQProcessor::parameterChanged (const juce::String&, float)
{
    kernelDirty.store (true);
}

void VarnEQProcessor::parameterValueChanged (int parameterIndex, float)
{
    if (parameterIndex < 0 || parameterIndex >= (int) bandOfParameter.size())
        return;
    const int band = bandOfParameter[(size_t) parameterIndex];
    if (band < 0)
        return;
    if (gestureCounters[(size_t) band].load() == 0)
        automationCounters[(size_t) band].fetch_add (1);
}

void VarnEQProcessor::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (parameterIndex < 0 || parameterIndex >= (int) bandOfParameter.size())
        return;
    const int band = bandOfParameter[(size_t) parameterIndex];
    if (band < 0)
        return;

    auto& counter = gestureCounters[(size_t) band];
    if (counter.fetch_add (gestureIsStarting ? 1 : -1) + (gestureIsStarting ? 1 : -1) < 0)
        counter.store (0);
}

// The tree listeners follow undo and redo of the modulation model: a GRANDMOD node appearing or
// going, an assignment row added to or removed from it, or a property of either changing. While
// the model writes its own subtree the suppress flag is set and they stay silent.
void VarnEQProcessor::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (! suppressModulationReload
        && (child.hasType (grandmod::grandModType) || parent.hasType (grandmod::grandModType)))
        reloadModulationFromState();
}

void VarnEQProcessor::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (! suppressModulationReload
        && (child.hasType (grandmod::grandModType) || parent.hasType (grandmod::grandModType)))
        reloadModulationFromState();
}

void VarnEQProcessor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    if (suppressModulationReload)
        return;
    if (tree.hasType (grandmod::grandModType)
        || (tree.hasType (grandmod::assignType) && tree.getParent().hasType (grandmod::grandModType)))
        reloadModulationFromState();
}

void VarnEQProcessor::reloadModulationFromState()
{
    readGrandFromState();
}

//==================================================================================================
float VarnEQProcessor::modulatedBandValue (int band, const char* name, float plainValue) const
{
    if (modulation.assignments().empty())
        return plainValue;

    const auto id = bandParamID (band, name);
    const double sum = modulation.modulationSum (id);
    if (sum == 0.0)
        return plainValue;
    auto* parameter = apvts.getParameter (id);
    if (parameter == nullptr)
        return plainValue;

    const double normalised = juce::jlimit (0.0, 1.0, (double) parameter->convertTo0to1 (plainValue) + sum);
    return parameter->convertFrom0to1 ((float) normalised);
}

void VarnEQProcessor::addGrandAssign (int source, const juce::String& param, float)
{
    switch (modulation.addAssign (source, param))
    {
        case ModulationModel::AddResult::refused:
            return;
        case ModulationModel::AddResult::refreshed:
            writeGrandToState (nullptr);
            return;
        case ModulationModel::AddResult::added:
            break;
    }

    writeGrandToState (&undoManager);
    kernelDirty.store (true);
    switchToSmoothEngineIfMoving (param);
}

// A band whose frequency or fold time is modulated keeps moving, which the FIR kernel cannot follow;
// a band folding in Time mode is therefore moved to the smooth engine, through the host so that the
// change is recorded like a user's.
void VarnEQProcessor::switchToSmoothEngineIfMoving (const juce::String& param)
{
    if (! param.startsWithChar ('b') || ! (param.endsWith ("_freq") || param.endsWith ("_time")))
        return;

    const auto digits = param.substring (1, param.indexOfChar ('_'));
    if (digits.isEmpty() || digits.length() > 2 || ! digits.containsOnly ("0123456789"))
        return;
    const int band = digits.getIntValue();
    // Only an identifier that names the band's own parameter counts ("b3_x_freq" or "b03_freq" do not).
    if (band >= kNumBands || (param != bandParamID (band, "freq") && param != bandParamID (band, "time")))
        return;

    using namespace params;
    if ((int) std::lround (bandValue (band, foldMode)) != foldTime || bandValue (band, smoothFold) > 0.5f)
        return;

    if (auto* p = apvts.getParameter (bandParamID (band, "smoothFold")))
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (1.0f);
        p->endChangeGesture();
    }
}

void VarnEQProcessor::writeGrandToState (juce::UndoManager* undoManagerToUse)
{
    const juce::ScopedValueSetter<bool> writing (suppressModulationReload, true);

    auto grandMod = apvts.state.getChildWithName (grandmod::grandModType);
    if (! grandMod.isValid())
    {
        grandMod = juce::ValueTree (grandmod::grandModType);
        apvts.state.appendChild (grandMod, nullptr);
    }
    grandmod::write (modulation, grandMod, undoManagerToUse);
}

void VarnEQProcessor::readGrandFromState()
{
    grandmod::read (modulation, apvts.state.getChildWithName (grandmod::grandModType));
}

void VarnEQProcessor::resetGrandLfos()
{
    modulation.resetLfos();
    writeGrandToState (nullptr);
}

//==================================================================================================
void VarnEQProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = apvts.copyState().createXml())
        state::writeStateBlock (*xml, destData);
}

juce::String VarnEQProcessor::getSerialOrderStr() const
{
    return apvts.state.getProperty ("serialOrder").toString();
}

void VarnEQProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Hosts load state from a thread of their own, which on Linux is not the plug-in's message
    // thread where the timer runs the control tick; the tick reads the state tree that the load
    // replaces. Holding the tick lock keeps the two apart: the timer skips a tick meanwhile, an
    // offline render waits for the load, and the audio thread in real time never takes the lock.
    // Listeners that change the assignment list during the load see the lock as their own.
    const TickLock::ScopedLockType lock (tickLock);

    // Whatever the block holds, the root type is not checked: a state loads by parameter
    // identifier and property key, and what it lacks keeps its current value.
    if (auto xml = state::parseStateBlock (data, sizeInBytes))
    {
        auto newState = juce::ValueTree::fromXml (*xml);
        if (newState.isValid())
        {
            state::settleParameterValues (newState, apvts);
            apvts.replaceState (newState);
        }
    }

    // Also when nothing loaded: rebuild the model from the tree, keep the band control from
    // switching engines on its own for a second, and have the next tick rebuild kernel and latency.
    readGrandFromState();
    holdOffAutoSmoothing();
    kernelDirty.store (true);
}
