#pragma once

#include "PluginProcessor.h"
#include "editor/look/VarnColours.h"
#include "editor/shell/EditorClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The floating panel that shows the used bands as a chain of nodes in serial routing order and lets
// the user drag a node to another place in the chain. The order is written to the state property
// "serialOrder" (undoable) when the node is released. It closes itself when serial routing goes off.
class SerialReorderPanel : public juce::Component, public FramePanel
{
public:
    static constexpr int kHeight = 128;

    SerialReorderPanel (VarnEQProcessor&, const varncolours::Skin&);
    ~SerialReorderPanel() override;

    // Rebuilds the chain, sizes the panel, centres it in its parent and shows it in front.
    void open();
    // Re-reads the order from the processor: the resolved serial order, used bands only.
    void rebuildFromProc();
    const std::vector<int>& getOrder() const noexcept { return order; }
    // The width the chain wants, held to the parent's width so every node stays reachable.
    int wantedWidth() const;
    // Centre x of node i in the panel.
    float nodeX (int i) const noexcept;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    // While open, about ten times a second: closes when serial routing went off, follows the order.
    void followOrder();
    bool editorFrame (const EditorFrame&) override;

private:
    int maxWidth() const;

    VarnEQProcessor& processor;
    const varncolours::Skin& skin;
    std::vector<int> order;
    int dragIndex = -1;
    int framesSinceFollow = 0;
    float dragX = 0.0f;
    juce::TextButton closeButton { "x" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SerialReorderPanel)
};
