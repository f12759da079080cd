#pragma once

#include "PluginProcessor.h"
#include "editor/bands/BandPanel.h"
#include "editor/bands/BottomBar.h"
#include "editor/modulation/CurveEditor.h"
#include "editor/display/EqDisplay.h"
#include "editor/shell/ContentLayout.h"
#include "editor/shell/EditorClock.h"
#include "editor/shell/FocusReturn.h"
#include "editor/shell/MasterSection.h"
#include "editor/presets/NamePrompt.h"
#include "editor/shell/OverlayPanel.h"
#include "editor/presets/PresetBar.h"
#include "editor/modulation/MatrixPanel.h"
#include "editor/modulation/GrandLFOSection.h"
#include "editor/modulation/ModRingOverlay.h"
#include "editor/bands/SerialReorderPanel.h"
#include "editor/look/ValueControls.h"
#include "editor/look/VarnLNF.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

// Everything inside the editor window, at a fixed logical size of 1080 x 705: the header (logo,
// title, undo and redo, settings and help), the display area, and the footer with the macro strip,
// the modulation section and the master section. The editor scales it as a whole. The content owns
// its editor's palette, made from the skin stored in the state tree; every look and component in it
// draws from that one. A skin change replaces the whole content, so every visual state starts again
// from the state tree.
class VarnEQContent : public juce::Component, public FramePanel, private SelectionModel::Listener
{
public:
    static constexpr int W = varneq::layout::kWidth, H = varneq::layout::kHeight;
    static constexpr int kFooterOpenHeight = varneq::layout::kFooterOpenHeight,
                         kFooterCollapsedHeight = varneq::layout::kFooterCollapsedHeight;

    // Set by the editor: the skin or the OpenGL setting was changed in the state tree.
    std::function<void()> onSkinChange, onGlChange;
    // Presses the content routes to panels that hook in here: the logo and title area (the about
    // page), the background above the footer (fading the floating band panels). A popup-menu click
    // on a child opens the assignment menu of the control under it, unless onAssignMenuRequested
    // takes the press instead.
    std::function<void()> onAboutRequested, onBackgroundPressed;
    std::function<void (juce::Component& pressed)> onAssignMenuRequested;

    explicit VarnEQContent (VarnEQProcessor&);
    ~VarnEQContent() override;

    // The palette everything in this content draws with ("skinIdx" as it was when the content was built).
    const varncolours::Skin& getSkin() const noexcept { return skin; }

    void paint (juce::Graphics&) override;
    void resized() override;
    // How many screen pixels one of the content's units takes (the editor's scale): the looks keep
    // text from showing smaller than a readable size, and everything is laid out and drawn again.
    void setPixelsPerUnit (float pixelsPerUnit);
    void mouseDown (const juce::MouseEvent&) override;
    // The editor's keyboard commands (editor/shell/EditorKeys): keys that the focused control, the
    // curve display or the content itself, had no use for arrive here.
    bool keyPressed (const juce::KeyPress&) override;
    // Undo or redo one step, and everything that shows the state follows it at once: bands that
    // went away leave the selection, the panels, rings, names and preset name follow.
    void undoStep();
    void redoStep();
    // A press on one of the content's descendants (the editor hands them over): a macro knob shows
    // its depth rings, a popup-menu click asks for the assignment menu of the pressed component.
    void descendantMouseDown (const juce::MouseEvent&);

    // What a click on band `slot`'s handle does: selects it alone (unless it is already among the
    // selected) and shows its panel and bar.
    void bandClicked (int slot);

    // Footer: shows or hides the master section, the modulation section and the macro strip.
    void toggleFooter();
    void applyFooterState();
    bool isFooterOpen() const noexcept { return footerOpen; }
    int footerHeight() const noexcept { return footerOpen ? kFooterOpenHeight : kFooterCollapsedHeight; }

    // Tooltips follow "tipsOn" (default on).
    void applyTooltipState();
    // Macro labels follow the stored names.
    void refreshMacroNames();
    // A name the user typed into macro label `index` (0..3): cleaned, shown and stored without undo.
    void renameMacro (int index, const juce::String& typed);

    // The settings and help menus as they would open (for the buttons, and for tests).
    juce::PopupMenu buildSettingsMenu();
    void handleSettingsChoice (int itemId);
    juce::PopupMenu buildHelpMenu();
    void handleHelpChoice (int itemId);

    // Everything that shows the modulation model or the names stored with a preset follows the state
    // again; run after a preset load or an initialisation, which also leave nothing selected (the
    // slots now hold other bands).
    void afterModulationReloaded();
    // The help and about pages, opened with the zoom animation; the name prompt for "save as new".
    void showHelp();
    void showAbout();
    void openNamePrompt();
    OverlayPanel& getHelpOverlay() noexcept { return helpOverlay; }
    OverlayPanel& getAboutOverlay() noexcept { return aboutOverlay; }
    NamePrompt& getNamePrompt() noexcept { return namePrompt; }
    PresetBar& getPresetBar() noexcept { return presetBar; }

    // The source whose depth rings can be dragged: a macro (5 + index) after its knob or chip was
    // pressed, -1 to follow the modulation section's shown source.
    int getRingSource() const noexcept { return ringSource; }
    void setRingSource (int source);
    // The source whose rings are live: ringSource, or the modulation section's shown source.
    int ringFocusSource() const noexcept { return ringSource >= 0 ? ringSource : modSection.selectedSource(); }

    //----------------------------------------------------------------------------------------------
    // Modulation assignment by drag, depth rings and the assignment menu.

    // A control that takes modulation, and the target it stands for.
    struct ModTarget
    {
        juce::Component* component = nullptr;
        juce::String param;
        varneq::ModTarget resolved;
    };
    class DragOverlay;
    class MacroChip;

    // Refills the target list: output gain, mix, the macros, the shown LFO's rate and follower's
    // times, then the focused band's panel knobs and bottom-bar controls.
    void rebuildModTargets();
    const std::vector<ModTarget>& getModTargets() const noexcept { return modTargets; }
    // Whether `source` may modulate `param` (the cases the model refuses are false).
    static bool assignTargetValid (int source, const juce::String& param);
    // A drag step (or the release) of a source chip or tab, in top-level coordinates.
    void handleAssignDrag (juce::Point<int> topLevelPos, bool released);
    // Assigns, fanning a band parameter out over the selected bands in use.
    void addAssignMulti (int source, const juce::String& param);
    // The right-click menu of a target, and what its result does (also for tests).
    juce::PopupMenu buildAssignMenu (const juce::String& param);
    void handleAssignMenuChoice (const juce::String& param, int result);
    void showAssignMenu (const ModTarget&);
    // Rebuilds or updates the depth rings; call after any change of assignments, selection, focused
    // band or shown source (the presets call it after a load).
    void refreshModRings();
    const juce::OwnedArray<ModRingOverlay>& getRingOverlays() const noexcept { return ringOverlays; }
    juce::Component* getHoverTarget() const noexcept { return hoverTarget; }
    bool isAssignDragging() const noexcept { return dragging; }
    DragOverlay& getDragOverlay() noexcept { return *dragOverlay; }
    MacroChip& getMacroChip (int i) noexcept { return *macroChips[(size_t) juce::jlimit (0, 3, i)]; }
    GrandLFOSection& getModSection() noexcept { return modSection; }
    CurveEditor& getCurveEditor() noexcept { return curveEditor; }
    MatrixPanel& getMatrix() noexcept { return matrix; }
    // The modulation section's requests: the curve editor of LFO `lfo` and the matrix, zoom-opened
    // from the section.
    void openCurveEditor (int lfo);
    void openMatrix();
    // Once a frame for every target: its modulation sum and (but in the master section, which moves
    // its own) its knob's pointer glow, in the live values (public for benchmarks).
    void updateLiveValues();
    // The live values the looks, the depth rings and the master section draw from.
    const ModulationLive& getLiveValues() const noexcept { return live; }
    EqDisplay& getDisplay() noexcept { return display; }
    // The editor's one selection (the display, the band panel and the bar share it).
    const Selection& getSelection() const noexcept { return selection.get(); }
    SelectionModel& getSelectionModel() noexcept { return selection; }
    BandPanel& getBandPanel() noexcept { return bandPanel; }
    BottomBar& getBottomBar() noexcept { return bottomBar; }
    SerialReorderPanel& getSerialPanel() noexcept { return serialPanel; }
    // The bottom bar's four readout cells: 0 frequency, 1 gain, 2 Q, 3 fold time.
    juce::Slider& getReadoutCell (int i) noexcept { return bottomBar.getReadoutCell (i); }

    // The floating band panel: coloured and titled for the selection, synced, placed beside the
    // anchor's handle and faded in. positionPanel keeps it beside the handle (above a boost, below a
    // cut, flipped when there is no room) and inside the display.
    void showPanels();
    void positionPanel();
    // The bottom bar along the display's bottom edge, centred on the anchor's handle, as wide as its
    // shape knobs need.
    void layoutFloatingBar();
    // Clears the selection and fades the floating panels out.
    void closePanels();

    // One frame of the editor's clock: the display, then (when the panels are due) what the content
    // itself follows: the panels closed when their band went away, placed beside it, undo and redo
    // enablement, the depth rings when the layout signature changed (and every tenth time, with the
    // macro names), the live values of every modulation target, and the floating layers brought
    // back on top; then the sections and the rings. True while anything moves.
    bool editorFrame (const EditorFrame&) override;
    // Runs one frame of the clock now (tests, the snapshot tool, benchmarks).
    void runFrame() { clock.runFrame(); }
    EditorClock& getClock() noexcept { return clock; }

private:
    // Any mouse activity over the editor brings the clock to its full rate.
    struct InputWatcher : juce::MouseListener
    {
        explicit InputWatcher (EditorClock& c) : clock (c) {}
        void mouseMove (const juce::MouseEvent&) override { clock.wake(); }
        void mouseDown (const juce::MouseEvent&) override { clock.wake(); }
        void mouseDrag (const juce::MouseEvent&) override { clock.wake(); }
        void mouseUp (const juce::MouseEvent&) override { clock.wake(); }
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { clock.wake(); }
        EditorClock& clock;
    };

    void followState();
    // After an undo or redo: the selection keeps only bands in use, and what shows the state follows.
    void followUndo();
    // The background, the header and the footer as vectors (paint copies them from an image).
    void paintChrome (juce::Graphics&);
    struct ChromeKey
    {
        float scale = 0.0f;
        bool footerOpen = true;
        int skin = -1;
        bool operator== (const ChromeKey& o) const noexcept { return scale == o.scale && footerOpen == o.footerOpen && skin == o.skin; }
    };
    juce::Image chromeImage;
    ChromeKey chromeKey;
    juce::Rectangle<int> promptBounds() const noexcept
    {
        return { (W - NamePrompt::kWidth) / 2, varneq::layout::kPromptTop, NamePrompt::kWidth, NamePrompt::kHeight };
    }
    // The selection changed: the panels show the new anchor, or fade out when nothing is selected.
    void selectionChanged (const Selection&) override;
    void bringFloatingLayersToFront();
    void setUpModulation();
    void openAssignMenuFor (juce::Component& pressed);
    int assignDragSource() const noexcept;
    void buildDepthGroup (int assignment);
    void applyDepthGroup (float depth);
    std::uint64_t layoutSignature() const noexcept;
    void setDrawMode (bool on);
    bool anchorUsed();
    std::uint64_t panelPlacementKey = 0; // what the band panel was last placed for
    int placedFor = -1;                  // the band it was placed beside, and its handle then
    juce::Point<float> placedAt;

    VarnEQProcessor& processor;
    const varncolours::Skin skin; // before everything that draws with it
    EditorClock clock { processor };
    InputWatcher inputWatcher { clock };
    FocusReturn focusReturn { *this };
    ModulationLive live; // before everything that draws from it
    VarnLNF mainLook { skin, false }, chromeLook { skin, true };
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

    SelectionModel selection;
    EqDisplay display;
    MasterSection master;
    BandPanel bandPanel;
    BottomBar bottomBar;
    SerialReorderPanel serialPanel;
    std::array<VarnEQProcessor::BandView, VarnEQProcessor::kNumBands> anchorViews {};

    std::array<ValueSlider, 4> macroKnobs; // show their value while dragged; typed in percent
    std::array<juce::Label, 4> macroLabels;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, 4> macroAttachments;
    int ringSource = -1;

    juce::TextButton drawButton { "DRAW" }, undoButton, redoButton, settingsButton, helpButton { "HELP" };
    // A/B: the two sounds the state keeps, the one that plays lit, and copying A's sound to B.
    juce::TextButton soundAButton { "A" }, soundBButton { "B" }, copyABButton { "A>B" };
    void syncSoundSlotButtons();

    bool footerOpen = true;
    int tickCount = 0;
    // The processor's counts of state loads and sound changes this content has followed.
    int seenStateLoads = processor.getStateLoads(), seenSoundChanges = processor.getSoundChanges();
    juce::TextButton footerButton;
    GrandLFOSection modSection;
    CurveEditor curveEditor;
    MatrixPanel matrix;

    std::vector<ModTarget> modTargets;
    int dragSource = -1;
    juce::Component* dragOrigin = nullptr;
    juce::Point<float> dragPos, dragStart;
    bool dragging = false;
    juce::Component* hoverTarget = nullptr;
    juce::OwnedArray<ModRingOverlay> ringOverlays;
    std::vector<int> depthGroup;
    std::vector<float> depthGroupAtPress;
    float depthGroupStart = 0.0f;
    std::uint64_t lastLayoutSignature = 0;
    std::array<std::unique_ptr<MacroChip>, 4> macroChips;
    std::unique_ptr<DragOverlay> dragOverlay;

    NamePrompt namePrompt { skin };
    PresetBar presetBar { processor, namePrompt };
    OverlayPanel helpOverlay { skin, false }, aboutOverlay { skin, true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarnEQContent)
};
