#include "PluginProcessor.h"

#include "modulation/GrandModState.h"
#include "modulation/SourceClock.h"
#include "state/EditorState.h"
#include "state/PluginState.h"

#include <algorithm>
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

// The message manager lock when called on a thread other than the message thread, else nothing.
std::optional<juce::MessageManagerLock> lockMessageThreadIfElsewhere()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
        return std::nullopt;
    return std::optional<juce::MessageManagerLock> (std::in_place);
}

std::atomic<VarnEQProcessor::EditorFactory> editorFactory { nullptr };

// The band parameters whose host changes count as a band's automation (the band control's rule
// for moving a FIR band to the smooth engine).
constexpr params::BandParam kAutomationWatched[] = { params::freq, params::time };
// Global parameters whose changes can change the kernel or the latency.
constexpr params::Global kKernelGlobals[] = { params::Global::outGain, params::Global::agc, params::Global::zeroLat,
                                              params::Global::linPhase };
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

    for (int b = 0; b < kNumBands; ++b)
        for (const auto& p : params::bandParams)
            apvts.addParameterListener (bandParamID (b, p.id), this);
    for (auto g : kKernelGlobals)
        apvts.addParameterListener (params::globalParams[(size_t) g].id, this);

    bandOfParameter.assign ((size_t) getParameters().size(), -1);
    for (int b = 0; b < kNumBands; ++b)
        for (auto p : kAutomationWatched)
        {
            auto& parameter = parameters.bandParameter (b, p);
            bandOfParameter[(size_t) parameter.getParameterIndex()] = b;
            parameter.addListener (this);
        }

    // The model reads the macros' base values through the parameters' handles. Its LFOs already hold
    // their default curves, filled as the model was built.
    modulation.setMacroHandles (parameters.macroHandles());

    controlTick.onLatencyChanged = [this] (int samples) { setLatencySamples (samples); };
    soundSwitch.apply = [this] (SoundSwitch::Change change) { applySoundChange (change); };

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
        for (auto p : kAutomationWatched)
            parameters.bandParameter (b, p).removeListener (this);
    }
    for (auto g : kKernelGlobals)
        apvts.removeParameterListener (params::globalParams[(size_t) g].id, this);

    listenedTree.removeListener (this);
    apvts.state.removeListener (this);
}

void VarnEQProcessor::setEditorFactory (EditorFactory factory) noexcept
{
    editorFactory.store (factory);
}

void VarnEQProcessor::beginUndoStep()
{
    // The value-tree state writes changed parameters into its tree on a timer of its own; copying the
    // state flushes them now (the copy itself is dropped).
    juce::ignoreUnused (apvts.copyState());
    undoManager.beginNewTransaction();
}

int VarnEQProcessor::undoableSteps()
{
    juce::ignoreUnused (apvts.copyState());
    return undoManager.getUndoDescriptions().size();
}

void VarnEQProcessor::retakeLastUndoStep()
{
    juce::ignoreUnused (apvts.copyState());
    undoManager.undo();
    undoManager.beginNewTransaction();
}

juce::AudioProcessorEditor* VarnEQProcessor::createEditor()
{
    if (auto factory = editorFactory.load())
        return factory (*this);
    return new juce::GenericAudioProcessorEditor (*this);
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

void VarnEQProcessor::resetBandParams (int band)
{
    using namespace params;
    for (auto p : { on, freq, gain, q, params::time, shape, range, rangeMs, lfoWave, lfoRate, lfoDepth, aux1, aux2,
                    foldMode, parallel, rangeHz, smoothFold })
    {
        auto& parameter = parameters.bandParameter (band, p);
        parameter.setValueNotifyingHost (parameter.getDefaultValue());
    }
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

    // The latency follows the bands at once, so a host that reads it after preparation gets the value
    // playback will use, and the kernel starts with the right delay.
    const int latency = controlTick.prepare (sampleRate);
    setLatencySamples (latency);
    blockFlow.prepare (sampleRate, maximumBlockSize, getTotalNumOutputChannels(),
                       parameters.globalValue (params::Global::inGain), outputSettings(), latency);
    controlTick.provideBandStorage();
    controlTick.tickAtStart();
    renderPace.prepare (sampleRate);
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
    audioSinceTimerTick.store (true, std::memory_order_relaxed);

    // Transport for the synchronised LFOs.
    bool playing = false;
    std::optional<double> seconds, bpm;
    if (auto* playHead = getPlayHead())
        if (auto position = playHead->getPosition())
        {
            playing = position->getIsPlaying();
            if (auto time = position->getTimeInSeconds())
                seconds = *time;
            if (auto tempo = position->getBpm())
                bpm = *tempo;
        }
    controlTick.publishTransport (playing, seconds, bpm);

    // Offline the block is cut where the control tick falls due, so that ticks, and everything they
    // change, land on the same audio positions whatever block size the host renders with. A host that
    // renders ahead of the wall clock without saying so (a bounce) is offline too: a timer tick would
    // land late in its audio. In real time the tick runs on its timer and the block stays whole.
    const double nowMs = juce::Time::getMillisecondCounterHiRes();
    lastAudioMs.store ((juce::uint32) (juce::int64) nowMs, std::memory_order_relaxed);
    const bool ahead = renderPace.beginBlock (nowMs, n) && ! realTimePaceAssumed.load (std::memory_order_relaxed);
    renderPace.endBlock (n);
    const bool offline = isNonRealtime() || ahead;
    if (n <= 0 || k <= 0)
    {
        controlTick.tickOfflineIfDue (offline);
        controlTick.advanceOfflineClock (std::max (n, 0));
        return;
    }
    for (int start = 0; start < n;)
    {
        const int span = std::min (n - start, controlTick.tickOfflineIfDue (offline));
        if (span == n)
        {
            processSpan (buffer, k);
        }
        else
        {
            juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, span);
            processSpan (part, k);
        }
        controlTick.advanceOfflineClock (span);
        start += span;
    }
}

void VarnEQProcessor::processSpan (juce::AudioBuffer<float>& buffer, int k) noexcept
{
    const int n = buffer.getNumSamples();
    blockFlow.applyInputGain (buffer, k, n, parameters.globalValue (params::Global::inGain));
    runEnvelopeFollowers (buffer, k, n);

    BlockFlow::BlockSettings settings;
    settings.latencySamples = controlTick.getLatencySamples();
    settings.bypass = parameters.globalOn (params::Global::bypassAll);
    settings.serial = controlTick.isSerialRouting();
    settings.serialOrder = &controlTick.serialOrder();
    settings.feedAnalyser = editorOpen.load (std::memory_order_relaxed);
    settings.output = outputSettings();
    blockFlow.process (buffer, k, n, settings);
}

void VarnEQProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    const int k = prepareMainChannels (buffer);
    audioSinceTimerTick.store (true, std::memory_order_relaxed);
    lastAudioMs.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
    if (n <= 0 || k <= 0)
        return;
    blockFlow.processBypassed (buffer, k, n, controlTick.getLatencySamples());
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
    sourceclock::runFollowerDetectors (modulation, main, side, numSamples, controlTick.getSampleRate());
}

OutputStage::Settings VarnEQProcessor::outputSettings() const noexcept
{
    using params::Global;
    OutputStage::Settings settings;
    settings.autoGain = parameters.globalOn (Global::agc);
    settings.outGainDb = parameters.globalValue (Global::outGain) + controlTick.getOutGainModDb();
    settings.polarity = parameters.globalOn (Global::polarity);
    settings.clipOn = parameters.globalOn (Global::clipOn);
    settings.clipMode = parameters.globalOn (Global::clipMode) ? OutputStage::ClipMode::hard : OutputStage::ClipMode::soft;
    settings.wet = parameters.globalValue (Global::mix) / 100.0f + controlTick.getMixModSum();
    return settings;
}

//==================================================================================================
void VarnEQProcessor::timerCallback()
{
    if (announceRequested.exchange (false))
        announceParameterValues();
    stepSoundSwitch();

    if (controlTick.isRenderingOffline() || isNonRealtime())
        return;

    if (tickLock.tryEnter())
    {
        attachTreeListener();
        refreshSerialOrder();
        controlTick.runFromTimer (juce::Time::getMillisecondCounter(), audioSinceTimerTick.exchange (false));
        tickLock.exit();
    }
}

void VarnEQProcessor::announceParameterValues()
{
    announcing.store (true);
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
    announcing.store (false);
}

void VarnEQProcessor::runTimerTick (unsigned int nowMs, bool audioRan)
{
    stepSoundSwitch();
    const TickLock::ScopedLockType lock (tickLock);
    attachTreeListener();
    refreshSerialOrder();
    controlTick.runFromTimer (nowMs, audioRan);
}

void VarnEQProcessor::runOfflineTick (double dt, unsigned int nowMs)
{
    const TickLock::ScopedLockType lock (tickLock);
    controlTick.runOffline (dt, nowMs);
}

void VarnEQProcessor::attachTreeListener()
{
    // The listener sits on the value-tree state's own handle, which follows the tree object that
    // replaceState installs; registering again is a no-op, so one listener call per change remains.
    if (listenedTree == apvts.state)
        return;
    apvts.state.addListener (this);
    listenedTree = apvts.state;
}

void VarnEQProcessor::refreshSerialOrder()
{
    controlTick.setSerialOrder (state::resolveSerialOrder (getSerialOrderStr()));
}

//==================================================================================================
void VarnEQProcessor::parameterChanged (const juce::String&, float)
{
    controlTick.markKernelDirty();
}

void VarnEQProcessor::parameterValueChanged (int parameterIndex, float)
{
    // Our own announcements, A/B switches and preset loads are not the host automating a band.
    if (announcing.load() || applyingSound.load())
        return;
    if (parameterIndex < 0 || parameterIndex >= (int) bandOfParameter.size())
        return;
    if (const int band = bandOfParameter[(size_t) parameterIndex]; band >= 0)
        controlTick.noteHostChange (band);
}

void VarnEQProcessor::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (parameterIndex < 0 || parameterIndex >= (int) bandOfParameter.size())
        return;
    if (const int band = bandOfParameter[(size_t) parameterIndex]; band >= 0)
        controlTick.noteGesture (band, gestureIsStarting);
}

// The tree listeners follow undo and redo of the modulation model: a GRANDMOD node appearing or
// going, an assignment row added to or removed from it, or a property of either changing. While
// the model writes its own subtree the suppress flag is set and they stay silent.
void VarnEQProcessor::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (! suppressModulationReload
        && (child.hasType (grandmod::grandModType) || parent.hasType (grandmod::grandModType)))
        readGrandFromState();
}

void VarnEQProcessor::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (! suppressModulationReload
        && (child.hasType (grandmod::grandModType) || parent.hasType (grandmod::grandModType)))
        readGrandFromState();
}

void VarnEQProcessor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    if (suppressModulationReload)
        return;
    if (tree.hasType (grandmod::grandModType)
        || (tree.hasType (grandmod::assignType) && tree.getParent().hasType (grandmod::grandModType)))
        readGrandFromState();
}

//==================================================================================================
float VarnEQProcessor::modulatedBandValue (int band, const char* name, float plainValue) const
{
    const auto p = ParameterCache::bandParamByName (name != nullptr ? name : "");
    if (! p.has_value() || modulation.assignments().empty())
        return plainValue;
    ModTarget target;
    target.kind = ModTarget::Kind::band;
    target.band = juce::jlimit (0, kNumBands - 1, band);
    target.index = (int) *p;
    return parameters.modulatedBandValue (band, *p, plainValue, modulation.modulationSum (target));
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
    controlTick.markKernelDirty();
    switchToSmoothEngineIfMoving (param);
}

void VarnEQProcessor::changeGrandAssign (size_t index, const GrandAssign& row)
{
    auto& list = modulation.assignments();
    if (index >= list.size())
        return;
    const auto before = list[index];
    if (! list.set (index, row))
        return;

    // Which source drives which target is an edit the user steps back through; depths and amounts
    // move with drags and would flood the undo history.
    const bool newTarget = row.param != before.param;
    const bool undoable = newTarget || row.source != before.source || row.auxSrc != before.auxSrc;
    writeGrandToState (undoable ? &undoManager : nullptr);
    if (newTarget)
    {
        controlTick.markKernelDirty();
        switchToSmoothEngineIfMoving (row.param);
    }
}

void VarnEQProcessor::changeGrandAssignDepths (const std::vector<std::pair<size_t, float>>& depths)
{
    auto& list = modulation.assignments();
    bool changed = false;
    for (const auto& [index, depth] : depths)
        changed = changed || (index < list.size() && list[index].depth != depth);
    if (! changed)
        return;

    list.edit ([&depths] (std::vector<GrandAssign>& rows)
               {
                   for (const auto& [index, depth] : depths)
                       if (index < rows.size())
                           rows[index].depth = depth;
               });
    writeGrandToState (nullptr);
}

void VarnEQProcessor::removeGrandAssign (size_t index)
{
    if (! modulation.assignments().remove (index))
        return;
    writeGrandToState (&undoManager);
    controlTick.markKernelDirty();
}

void VarnEQProcessor::removeBandModulation (int band)
{
    auto isOnBand = [band] (const GrandAssign& a)
    {
        const auto target = ModTarget::resolve (a.param);
        return target.kind == ModTarget::Kind::band && target.band == band;
    };
    const auto& list = modulation.assignments();
    if (std::none_of (list.begin(), list.end(), isOnBand))
        return;
    modulation.assignments().edit ([&isOnBand] (std::vector<GrandAssign>& rows)
                                   { rows.erase (std::remove_if (rows.begin(), rows.end(), isOnBand), rows.end()); });
    writeGrandToState (&undoManager);
    controlTick.markKernelDirty();
}

void VarnEQProcessor::removeBand (int band)
{
    if (band < 0 || band >= kNumBands)
        return;
    resetBandParams (band);
    auto& used = parameters.bandParameter (band, params::used);
    used.setValueNotifyingHost (used.convertTo0to1 (0.0f));
    removeBandModulation (band);
}

// A band whose frequency or fold time is modulated keeps moving, which the FIR kernel cannot follow;
// a band folding in Time mode is therefore moved to the smooth engine, through the host so that the
// change is recorded like a user's.
void VarnEQProcessor::switchToSmoothEngineIfMoving (const juce::String& param)
{
    const auto target = ModTarget::resolve (param);
    if (target.kind != ModTarget::Kind::band || (target.index != params::freq && target.index != params::time))
        return;

    using namespace params;
    const int band = target.band;
    if ((int) std::lround (bandValue (band, foldMode)) != foldTime || bandValue (band, smoothFold) > 0.5f)
        return;
    parameters.setBandThroughHost (band, smoothFold, 1.0f);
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

void VarnEQProcessor::resetAllParameters()
{
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            ranged->setValueNotifyingHost (ranged->getDefaultValue());
}

void VarnEQProcessor::applyPresetState (juce::ValueTree newState)
{
    if (! newState.isValid())
        return;
    // As a state load: the tick stays out while the tree changes, and then designs the new sound at
    // once instead of gliding to it. The state is edited, never replaced: replacing it would clear
    // the undo history, and undoing the load would not bring the modulation and the names back.
    const TickLock::ScopedLockType lock (tickLock);
    controlTick.holdOffAutoSmoothing();
    beginUndoStep();
    {
        const juce::ScopedValueSetter<bool> quiet (suppressModulationReload, true);
        applyingSound.store (true);
        // A preset is one sound: it loads into the slot that plays, and the other slot stays.
        soundslots::applySound (apvts, state::presetSound (newState, apvts), &undoManager, false);
        state::applyRootProperties (apvts.state, newState, &undoManager);
        // Values the parameters rounded (steps, choices) go into the tree within this step.
        juce::ignoreUnused (apvts.copyState());
        applyingSound.store (false);
    }
    undoManager.beginNewTransaction();
    readGrandFromState();
    controlTick.settingsLoaded();
    // An LV2 host keeps its own copy of the values, which a load has made stale: it hears them all.
    if (wrapperType == wrapperType_LV2)
        requestParameterAnnouncement();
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
    controlTick.holdOffAutoSmoothing();
    controlTick.settingsLoaded();
    ++stateLoads;
    // An LV2 host keeps its own copy of the values, which a load has made stale: it hears them all.
    if (wrapperType == wrapperType_LV2)
        requestParameterAnnouncement();
}

//==================================================================================================
void VarnEQProcessor::setBandListen (int band, ListenMode mode) noexcept
{
    auto& request = blockFlow.listenRequest();
    if (mode == ListenMode::off)
    {
        if (request.get().band == band)
            request.set (ListenTarget::none());
        return;
    }
    request.set (ListenTarget::of (mode, band));
}

//==================================================================================================
VarnEQProcessor::SoundSlot VarnEQProcessor::getSoundSlot() const
{
    return soundslots::playingSlot (apvts.state);
}

bool VarnEQProcessor::isAudioPlayingLive() const noexcept
{
    // Blocks of a real-time host come every few (at most some tens of) milliseconds.
    constexpr juce::uint32 kAudioGapMs = 250;
    if (isNonRealtime() || controlTick.isRenderingOffline())
        return false;
    const auto last = lastAudioMs.load (std::memory_order_relaxed);
    return last != 0 && juce::Time::getMillisecondCounter() - last < kAudioGapMs;
}

void VarnEQProcessor::switchSoundSlot()
{
    soundSwitch.request (SoundSwitch::Change::toggle, isAudioPlayingLive());
}

void VarnEQProcessor::selectSoundSlot (SoundSlot slot)
{
    // The slot that plays once the toggles still waiting for the duck are made.
    const bool flipped = soundSwitch.pendingToggles() % 2 == 1;
    const auto willPlay = flipped == (getSoundSlot() == SoundSlot::a) ? SoundSlot::b : SoundSlot::a;
    if (willPlay != slot)
        switchSoundSlot();
}

void VarnEQProcessor::copySoundAToB()
{
    // Into the other slot while A plays: nothing that plays changes.
    const bool bWillPlay = (getSoundSlot() == SoundSlot::b) != (soundSwitch.pendingToggles() % 2 == 1);
    soundSwitch.request (SoundSwitch::Change::copyAToB, bWillPlay && isAudioPlayingLive());
}

void VarnEQProcessor::stepSoundSwitch()
{
    soundSwitch.step (isAudioPlayingLive(), controlTick.getTickCount(),
                      ! blockFlow.fir().isPending() && ! controlTick.isKernelDirty());
}

void VarnEQProcessor::applySoundChange (SoundSwitch::Change change)
{
    // As a state load: the tick stays out while the tree changes, and then designs the new sound at
    // once instead of gliding to it.
    const TickLock::ScopedLockType lock (tickLock);
    const bool keepMix = editorstate::readFlag (apvts.state, editorstate::mixLock, false);
    beginUndoStep();
    {
        const juce::ScopedValueSetter<bool> quiet (suppressModulationReload, true);
        applyingSound.store (true);
        if (change == SoundSwitch::Change::toggle)
            soundslots::switchSlots (apvts, &undoManager, keepMix);
        else if (change == SoundSwitch::Change::copyAToB)
            soundslots::copyAToB (apvts, &undoManager, keepMix);
        // Values the parameters rounded (steps, choices) go into the tree within this step.
        juce::ignoreUnused (apvts.copyState());
        applyingSound.store (false);
    }
    undoManager.beginNewTransaction();
    readGrandFromState();
    controlTick.holdOffAutoSmoothing();
    controlTick.settingsLoaded();
    ++soundChanges;
}
