#pragma once

#include "control/ControlTick.h"
#include "control/RenderPace.h"
#include "control/SoundSwitch.h"
#include "dsp/BandView.h"
#include "dsp/BlockFlow.h"
#include "modulation/LfoClock.h"
#include "modulation/ModulationModel.h"
#include "params/ParameterCache.h"
#include "params/Parameters.h"
#include "state/SoundSlots.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The plug-in's audio processor: the host interface, the parameter state and its listeners, state
// save and load, and the modulation model's entry points. The audio goes through the block flow
// (dsp/BlockFlow), the control-rate decisions through the control tick (control/ControlTick); the
// processor wires them and forwards what the editor and the tests ask of them.
class VarnEQProcessor : public juce::AudioProcessor,
                        private juce::AudioProcessorValueTreeState::Listener,
                        private juce::AudioProcessorParameter::Listener,
                        private juce::ValueTree::Listener,
                        private juce::Timer
{
public:
    using WeirdSlot = varneq::BandSlot;
    using BandView = varneq::BandView;

    // Beats per cycle of the LFO sync divisions, and the cut slopes in dB per octave.
    static constexpr auto kSyncBeats = varneq::lfoclock::kSyncBeats;
    static constexpr auto kCutSlopes = varneq::kCutSlopes;

    static constexpr int kNumBands = varneq::params::kNumBands;
    static constexpr int kNumBandParams = varneq::params::kNumBandParams;
    static constexpr int kTimerIntervalMs = varneq::ControlTick::kTimerIntervalMs;
    static constexpr int kAnalyserSize = varneq::AnalyserRing::kSize;

    // The editor the plug-in shows. The plug-in target installs it; a build without the editor (the
    // tests, the tools) has none, and the host gets a generic parameter editor instead.
    using EditorFactory = juce::AudioProcessorEditor* (*) (VarnEQProcessor&);
    static void setEditorFactory (EditorFactory factory) noexcept;

    VarnEQProcessor();
    ~VarnEQProcessor() override;

    // Host interface (host threads; processBlock on the audio thread) ----------------------------------
    const juce::String getName() const override { return "Varn EQ"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool supportsMPE() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    void releaseResources() override {}
    // The tail at the rate the plug-in runs at (the tick follows the bands and the rate).
    double getTailLengthSeconds() const override { return controlTick.getTailSamples() / controlTick.getSampleRate(); }
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    // The host's own bypass: the input delayed by the reported latency, so it stays aligned.
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // Loads a preset's state tree as one undo step (message thread). Under the tick lock, like a
    // host's state load: every parameter takes the tree's value, or its default where the tree has
    // none; the modulation becomes the tree's (what it lacks at its initial state) and the root
    // properties become the tree's. All of it is made as edits of the state tree through the undo
    // manager, so the undo history stays and one undo brings back the parameters, the modulation and
    // the names as they were. The A/B slot that does not play stays. The caller checks the tree.
    void applyPresetState (juce::ValueTree newState);
    // Every parameter back to its default, each through the host (message thread).
    void resetAllParameters();

    // Parameters (any thread unless noted) -------------------------------------------------------------
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
    static juce::String bandParamID (int band, const char* name) { return varneq::ParameterCache::bandParamID (band, name); }

    // Live plain value of a band parameter by its exact name ("freq", "smoothFold"); an unknown name
    // asserts in debug builds and reads 0.
    float paramValue (int band, const char* name) const noexcept { return parameters.paramValue (band, name); }
    float bandValue (int band, varneq::params::BandParam p) const noexcept { return parameters.bandValue (band, p); }
    float macroValue (int index) const noexcept
    {
        return parameters.globalValue ((varneq::params::Global) ((int) varneq::params::Global::macro1 + juce::jlimit (0, 3, index)));
    }
    const varneq::ParameterCache& getParameterCache() const noexcept { return parameters; }

    // Sets a slot's parameters back to their defaults through the host, leaving `used` and `fb`
    // (message thread).
    void resetBandParams (int band);
    // Takes band `band` out of use (message thread): its parameters back to their defaults and `used`
    // off through the host, and its modulation removed, all in the undo step that is open, so one
    // undo brings the band back with its modulation and a new band in the slot starts without any.
    void removeBand (int band);

    juce::AudioProcessorValueTreeState& getParameterState() noexcept { return apvts; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }
    // Closes the current undo step and opens the next (message thread): parameter values the state
    // has not yet written into its tree are written first, so they land in the step they belong to
    // instead of the next one.
    void beginUndoStep();
    // How many steps there are to undo, counting the parameter values not yet in the tree (message thread).
    int undoableSteps();
    // Takes the last undo step back and opens a new one, for an edit that replaces it (message thread).
    void retakeLastUndoStep();
    // Serial band order as stored on the state tree ("serialOrder"), empty when absent (message thread).
    juce::String getSerialOrderStr() const;

    // Modulation model (message thread, or under the tick lock where noted) ----------------------------
    // The list is changed only on the message thread; read it there, or under the tick lock.
    const varneq::GrandAssignList& getGrandAssigns() const noexcept { return modulation.assignments(); }
    // The list itself, changed in memory only: nothing is written to the state and nothing that
    // follows the list is told (tests set up a model with it). The editor uses the commands below.
    varneq::GrandAssignList& editGrandAssigns() noexcept { return modulation.assignments(); }
    varneq::GrandLfo& getGrandLfo (int index) noexcept { return modulation.lfo (index); }
    const varneq::GrandLfo& getGrandLfo (int index) const noexcept { return modulation.lfo (index); }
    varneq::EnvFollower& getEnvFollower (int index) noexcept { return modulation.follower (index); }
    const varneq::EnvFollower& getEnvFollower (int index) const noexcept { return modulation.follower (index); }

    // A source's value: LFOs -1..1, macros (with their LFO modulation) and followers 0..1, others 0.
    float grandValue (int source) const noexcept { return modulation.grandValue (source); }
    // The depth of an assignment after its auxiliary source.
    float effDepth (const varneq::GrandAssign& assign) const noexcept { return modulation.effDepth (assign); }
    // A band parameter's plain value after its modulation, added in the parameter's normalised range.
    float modulatedBandValue (int band, const char* name, float plainValue) const;

    // Commands on the assignment list (message thread). Each publishes its change under the tick lock
    // (see GrandAssignList), writes the model into the state tree and refreshes what follows the
    // list, so callers have nothing left to do.
    //
    // Adds an assignment with depth 0.5 (undoable), or refreshes an existing pair's depth (not
    // undoable). The float is not used. A band whose frequency or fold time becomes modulated while
    // it folds in Time mode in the kernel is switched to the smooth engine.
    void addGrandAssign (int source, const juce::String& param, float);
    // Replaces row `index` by `row`; an index outside the list or an unchanged row does nothing. A
    // new source, target or auxiliary source is an undo step, a new depth or auxiliary amount alone
    // is not (they follow drags). A new target has the kernel rebuilt and may switch its band to the
    // smooth engine, as adding it would.
    void changeGrandAssign (size_t index, const varneq::GrandAssign& row);
    // Sets the depths of several rows at once (a group drag): one change of the list, one write, not
    // undoable. Indices outside the list are skipped.
    void changeGrandAssignDepths (const std::vector<std::pair<size_t, float>>& depths);
    // Removes row `index` (undoable) and has the kernel rebuilt; an index outside the list does nothing.
    void removeGrandAssign (size_t index);
    // Removes every row whose target is a parameter of band `band` (undoable, in the step that is
    // open) and has the kernel rebuilt; nothing when there is none.
    void removeBandModulation (int band);

    // A band whose frequency or fold time becomes modulated while it folds in Time mode in the kernel
    // is switched to the smooth engine (smoothFold on, through the host). Other targets are left alone.
    void switchToSmoothEngineIfMoving (const juce::String& param);
    // The sum of effDepth x unipolar source value over the active assignments to one target (what
    // its knob shows as modulation); 0 for a target that names nothing.
    double modulationSum (const varneq::ModTarget& target) const noexcept { return modulation.modulationSum (target); }
    double modulationSum (const juce::String& param) const { return modulation.modulationSum (varneq::ModTarget::resolve (param)); }
    // Writes the model into the GRANDMOD child of the state tree; the assignment rows go through
    // undoManagerToUse (nullptr: not undoable).
    void writeGrandToState (juce::UndoManager* undoManagerToUse);
    // Rebuilds the model from the GRANDMOD child of the state tree.
    void readGrandFromState();
    // Clears the assignments and returns the LFOs to their initial state, then writes the model.
    void resetGrandLfos();

    // Band snapshots (message thread, or under the tick lock: they read the assignment list) -----------
    // Fills out[0..19] with each band's parameters, modulated values and derived fold settings.
    void getBandViews (BandView* out) const { controlTick.readBandViews (out); }

    // Control tick ------------------------------------------------------------------------------------
    // One tick as the timer runs it (message thread), with dt measured from nowMs, as after audio
    // (`audioRan`) or without any since the last tick. Takes the tick lock.
    void runTimerTick (unsigned int nowMs, bool audioRan = true);
    // One tick of dt seconds, as an offline render runs it. Takes the tick lock.
    void runOfflineTick (double dt, unsigned int nowMs);

    // Editor and diagnostics (any thread) --------------------------------------------------------------
    // Set by the display while the user drags a band: a moving FIR band stays in its slot meanwhile.
    void setDisplayDrag (bool dragging) noexcept { controlTick.setDisplayDrag (dragging); }
    bool isDisplayDrag() const noexcept { return controlTick.isDisplayDrag(); }
    // Whether some band folds in FFT mode (the master section shows it).
    bool isFftFoldInUse() const noexcept { return controlTick.isFftFoldInUse(); }
    const varneq::FirEngine& getFirEngine() const noexcept { return blockFlow.fir(); }
    WeirdSlot& getSlot (int band) noexcept { return blockFlow.slot (band); }

    double getLatencyMs() const noexcept { return controlTick.getLatencyMs(); }
    // Changes in band `band`'s current run of host automation, as the control tick last counted them.
    int getAutomationRunLength (int band) const noexcept { return controlTick.getAutomationRunLength (band); }
    // Bytes of audio memory the engine holds (band storage, FIR engine, rings), counted by its
    // parts. Message thread, or any thread while no tick runs.
    std::size_t getEngineBytes() const
    {
        const varneq::TickLock::ScopedLockType lock (tickLock);
        return blockFlow.allocatedBytes();
    }
    double getCurrentSampleRate() const noexcept { return controlTick.getSampleRate(); }
    bool isKernelDirty() const noexcept { return controlTick.isKernelDirty(); }
    void markKernelDirty() noexcept { controlTick.markKernelDirty(); }

    // How many control ticks ran, and on which clock.
    // Any thread, lock-free: the host asked for every parameter's value (an LV2 host's patch:Get). The
    // message thread then tells the parameters' listeners each current value, which the LV2 wrapper
    // sends to the host. Listeners of our own take it for no change.
    void requestParameterAnnouncement() noexcept { announceRequested.store (true); }
    // Tests that play a real-time host faster than the clock (to check the real-time path) have the
    // audio taken as keeping pace with the wall clock.
    void treatAsRealTimePace() noexcept { realTimePaceAssumed.store (true); }
    int64_t getControlTickCount() const noexcept { return controlTick.getTickCount(); }
    int64_t getOfflineTickCount() const noexcept { return controlTick.getOfflineTickCount(); }
    int getAutomationCount (int band) const noexcept { return controlTick.getAutomationCount (band); }
    int getGestureCount (int band) const noexcept { return controlTick.getGestureCount (band); }

    // Listening (message thread; the getters any thread) ------------------------------------------------
    // Plays band `band`'s solo (the part of the signal the band selects, at its fold time, at the level
    // the input has it) or its delta (the output with the band minus the output without it) instead of
    // the mix, one band at a time; mode off stops listening to that band (another band's listening
    // stays). Momentary: not a parameter, never saved, not undoable. The switch is click-free and
    // changes no latency; what was asked for plays once it is ready (a solo's selection has settled,
    // a delta's part in the kernel has been designed), a few tens of milliseconds later.
    void setBandListen (int band, varneq::ListenMode mode) noexcept;
    // Back to the mix. The editor calls it as it closes (closing it also does, through setEditorOpen).
    void clearListen() noexcept { blockFlow.listenRequest().set (varneq::ListenTarget::none()); }
    // What was asked for, and what the output plays as its last block began (off while the mix plays).
    varneq::ListenTarget getListenTarget() const noexcept { return blockFlow.listenRequest().get(); }
    varneq::ListenTarget getPlayingListen() const noexcept { return blockFlow.getPlayingListen(); }

    // A/B (message thread) -------------------------------------------------------------------------------
    // Two whole sound states (every parameter, the modulation, the band order, the macro names and the
    // preset name; not the editor's settings) kept in the plug-in's state (state/SoundSlots). A preset
    // loads into the slot that plays; a session reopens on the slot it was saved on.
    using SoundSlot = varneq::soundslots::Slot;
    // The slot that plays, as the state says.
    SoundSlot getSoundSlot() const;
    // How many times a host loaded a state, and an A/B switch or copy changed the sound that plays,
    // so far: the editor follows each (any thread).
    int getStateLoads() const noexcept { return stateLoads.load(); }
    int getSoundChanges() const noexcept { return soundChanges.load(); }
    // Plays the other slot, or slot `slot` (nothing when it already plays), or copies A's sound to B.
    // Each is one undo step. While audio plays in real time the output dips for a moment (it fades
    // out, the engine takes the new sound, it fades in), so nothing clicks; the state changes once the
    // output is silent (isSoundSwitchPending meanwhile). Without audio, and offline, at once.
    void switchSoundSlot();
    void selectSoundSlot (SoundSlot slot);
    void copySoundAToB();
    bool isSoundSwitchPending() const noexcept { return soundSwitch.isBusy(); }

    // Editor state flag and the analyser feed it reads. Closing the editor stops listening.
    void setEditorOpen (bool isOpen) noexcept
    {
        editorOpen.store (isOpen);
        if (! isOpen)
            clearListen();
    }
    bool isEditorOpen() const noexcept { return editorOpen.load(); }
    const varneq::AnalyserRing& getAnalyserRing() const noexcept { return blockFlow.analyserRing(); }

    // Host transport as copied at the start of the last block.
    bool isHostPlaying() const noexcept { return controlTick.isHostPlaying(); }
    double getHostTimeSeconds() const noexcept { return controlTick.getHostTimeSeconds(); }
    double getHostBpm() const noexcept { return controlTick.getHostBpm(); }

    // Band processing order in serial routing, and whether serial routing is on.
    int getSerialOrder (int position) const noexcept { return controlTick.serialOrder()[(size_t) position].load(); }
    bool isSerialRouting() const noexcept { return controlTick.isSerialRouting(); }

    // Offsets the control tick publishes for the output stage.
    float getOutGainModDb() const noexcept { return controlTick.getOutGainModDb(); }
    float getMixModSum() const noexcept { return controlTick.getMixModSum(); }

    // Until this millisecond counter value the band control does not switch smoothFold on by itself.
    juce::uint32 getAutoSmoothHoldOff() const noexcept { return controlTick.getAutoSmoothHoldOff(); }

private:
    // Listeners (the thread that changes the parameter or the tree) ----------------------------------
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void timerCallback() override;

    void attachTreeListener();
    void refreshSerialOrder();
    // Clears outputs without an input and returns how many main-bus channels the engine processes.
    int prepareMainChannels (juce::AudioBuffer<float>& buffer) const noexcept;
    // One stretch of the block: input gain, envelope followers and the block flow.
    void processSpan (juce::AudioBuffer<float>& buffer, int mainChannels) noexcept;
    void runEnvelopeFollowers (const juce::AudioBuffer<float>& buffer, int mainChannels, int numSamples);
    // Makes an A/B change in the state tree (one undo step) and has the engine take it.
    void applySoundChange (varneq::SoundSwitch::Change change);
    // Whether audio plays in real time, so that a sound change must wait for the output's duck.
    bool isAudioPlayingLive() const noexcept;
    void stepSoundSwitch();
    varneq::OutputStage::Settings outputSettings() const noexcept;

    // Hosts may build and destroy the processor on a thread of their own (LV2 hosts do) while the
    // message thread runs JUCE timers. The parameter state starts its flush timer before it has added
    // its parameters, and its flush walks them and writes into the state tree whose listeners are
    // still being attached. So off the message thread the message manager lock is held across the
    // whole construction, from before the first member (declared first) to the end of the
    // constructor, and again across the whole destruction, until the last member is gone.
    std::optional<juce::MessageManagerLock> messageThreadLock;

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState apvts;
    const varneq::ParameterCache parameters { apvts };

    std::vector<int> bandOfParameter; // host parameter index -> band slot, or -1 (written once)

    varneq::TickLock tickLock; // serialises the control tick; also guards changes of the assignment list
    varneq::ModulationModel modulation { tickLock };
    std::atomic<bool> editorOpen { false }; // editor writes, audio thread and tick read
    varneq::BlockFlow blockFlow;
    varneq::ControlTick controlTick { parameters, modulation, blockFlow, tickLock, editorOpen };
    varneq::SoundSwitch soundSwitch { blockFlow.duck() }; // message thread
    std::atomic<int> stateLoads { 0 }, soundChanges { 0 };
    std::atomic<bool> applyingSound { false }; // message thread: an A/B change or a preset load sets the parameters
    varneq::RenderPace renderPace; // audio thread: is the host rendering ahead of the wall clock?
    std::atomic<bool> realTimePaceAssumed { false };
    std::atomic<bool> announceRequested { false }; // any thread raises it, the timer answers it
    std::atomic<bool> audioSinceTimerTick { false }; // audio thread raises it, the timer tick takes it
    std::atomic<juce::uint32> lastAudioMs { 0 };     // audio thread writes (millisecond counter), message thread reads
    std::atomic<bool> announcing { false };        // while the timer tells the listeners every value
    void announceParameterValues();

    bool suppressModulationReload = false; // message thread only
    juce::ValueTree listenedTree;          // the state tree object seen at the last tree hand-over

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarnEQProcessor)
};
