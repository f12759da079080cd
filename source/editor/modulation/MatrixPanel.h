#pragma once

#include "PluginProcessor.h"
#include "editor/look/ScrollCombo.h"
#include "editor/look/ValueControls.h"
#include "editor/look/VarnColours.h"
#include "editor/shell/EditorClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The modulation matrix: a floating panel listing every assignment as one editable row (source,
// target, depth, auxiliary source and amount, remove), with a menu to add assignments. It changes the
// model through the processor's commands, which write the state tree: source, target and aux-source
// changes and removals are undoable, depth and aux-amount drags are not. A 10 Hz timer keeps the
// rows in step with changes made elsewhere without overwriting what the user is editing.
class MatrixPanel : public juce::Component, public FramePanel
{
public:
    // Rows built at most; a longer list shows a note instead of further rows, so a hostile state
    // with thousands of assignments cannot stall the editor.
    static constexpr int kMaxRows = 256;
    static constexpr int kRowHeight = 26;

    MatrixPanel (VarnEQProcessor&, const varncolours::Skin&);
    ~MatrixPanel() override;

    std::function<void()> onChange;

    void rebuildRows();
    static int targetIdFor (const juce::String& param);
    static juce::String paramForTargetId (int id);
    static juce::String targetLabel (int id);
    juce::PopupMenu buildAddMenu();
    void handleAddChoice (int id);
    void showAddMenu();

    // Starts the outside-click listener (the content calls it when it opens the panel).
    void opened();
    void close();
    bool isOutsideClickRegistered() const noexcept { return outsideClickRegistered; }
    // The height the panel opens at for n assignments.
    static int openHeight (int assignments);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    // While open, about ten times a second: the rows follow the assignment list and the live values.
    void followModel();
    bool editorFrame (const EditorFrame&) override;

    struct Row
    {
        ScrollCombo sourceBox, targetBox, auxBox;
        ValueSlider depthCell, auxCell;
        juce::TextButton removeButton { "x" };
        int index = 0;
        juce::uint32 editHoldUntilMs = 0;
    };
    int getNumRows() const noexcept { return (int) rows.size(); }
    Row& getRow (int i) noexcept { return *rows[(size_t) i]; }
    juce::Component& getRowsHolder() noexcept { return rowsHolder; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::TextButton& getAddButton() noexcept { return addButton; }

    // Handlers of a row's controls (public for tests).
    void sourceChanged (int index, int id);
    void targetChanged (int index, int id);
    void depthChanged (Row&);
    void auxChanged (Row&);
    void removeRow (int index);

    class OutsideClick : public juce::MouseListener
    {
    public:
        explicit OutsideClick (MatrixPanel& p) : panel (&p) {}
        void mouseDown (const juce::MouseEvent&) override;

    private:
        juce::Component::SafePointer<MatrixPanel> panel;
    };
    OutsideClick& getOutsideClick() noexcept { return outsideClick; }

private:
    bool validIndex (int index) const noexcept;
    void changed();
    void applyCombo (ScrollCombo&, int id, juce::uint32 now);

    OutsideClick outsideClick { *this };
    bool outsideClickRegistered = false;
    juce::ComponentDragger dragger;
    bool draggingHeader = false;
    VarnEQProcessor& processor;
    const varncolours::Skin& skin;
    bool updating = false;
    std::vector<std::unique_ptr<Row>> rows, retiredRows;
    int framesSinceFollow = 0;
    juce::TextButton addButton { "+ ADD" }, closeButton { "x" };
    juce::Viewport viewport;
    juce::Component rowsHolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MatrixPanel)
};
