/*
 * Shows the used bands as nodes on a left-to-right line in serial order and writes a rearranged
 * chain back to the state. open and followOrder both go through rebuildFromProc, which keeps only
 * used, in-range slots of the resolved order. followOrder runs on every third frame that has
 * panelsDue. It hides the panel when "bandsSerial" is off and resizes it around its centre
 * otherwise. A press picks a node, each drag step moves that slot within `order` at once, and the
 * release writes the whole order to "serialOrder" through the undo manager.
 */
#include "editor/bands/SerialReorderPanel.h"

#include "editor/look/VarnColours.h"
#include "editor/look/VarnFonts.h"
#include "editor/look/VarnLNF.h"
#include "editor/look/VarnPaths.h"
#include "state/PluginState.h"

namespace
{
// Height of the chain line; nodes are drawn and hit-tested around it.
constexpr float kNodeY = 78.0f;
constexpr int kEdgeMargin = 6; // kept free on either side inside the parent
} // namespace

SerialReorderPanel::SerialReorderPanel (VarnEQProcessor& p, const varncolours::Skin& s) : processor (p), skin (s)
{
    setComponentID ("serialPanel");
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    closeButton.setComponentID ("serialClose");
    closeButton.getProperties().set ("danger", true);
    closeButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    closeButton.setTooltip ("Close");
    closeButton.onClick = [this] { setVisible (false); };
    addAndMakeVisible (closeButton);
    setSize (300, kHeight);
}

SerialReorderPanel::~SerialReorderPanel() = default;

int SerialReorderPanel::maxWidth() const
{
    // With no parent a 1080 px width is assumed; the result never falls below 300 even in a
    // narrower parent.
    const int parentWidth = getParentComponent() != nullptr ? getParentWidth() : 1080;
    return std::max (300, parentWidth - 2 * kEdgeMargin);
}

int SerialReorderPanel::wantedWidth() const
{
    // 56 px per node plus 90 px for the margins nodeX leaves. Up to 3 nodes (168 < 209) the panel
    // stays 300 wide. With 5 nodes it is 280 + 90 = 370, capped by maxWidth.
    const int k = 56 * (int) order.size();
    return std::min (k < 209 ? 300 : k + 90, maxWidth());
}

float SerialReorderPanel::nodeX (int i) const noexcept
{
    // n is at least 1 so an empty chain does not divide by zero. Nodes split width - 90 evenly
    // from x = 55: at width 370 with 5 nodes the spacing is 56 and node 0 sits at 0.5 * 56 + 55 =
    // 83.
    const int n = std::max (1, (int) order.size());
    return ((float) i + 0.5f) * (float) (getWidth() - 90) / (float) n + 55.0f;
}

void SerialReorderPanel::open()
{
    rebuildFromProc();
    const int w = wantedWidth();
    const int parentWidth = getParentComponent() != nullptr ? getParentWidth() : 1080;
    // Centred horizontally at a fixed y of 200.
    setBounds ((parentWidth - w) / 2, 200, w, kHeight);
    setVisible (true);
    toFront (true);
}

void SerialReorderPanel::rebuildFromProc()
{
    std::array<VarnEQProcessor::BandView, VarnEQProcessor::kNumBands> views {};
    processor.getBandViews (views.data());
    std::vector<int> fresh;
    for (int slot : varneq::state::resolveSerialOrder (processor.getSerialOrderStr()))
        if (slot >= 0 && slot < VarnEQProcessor::kNumBands && views[(size_t) slot].used)
            fresh.push_back (slot);
    if (fresh != order)
    {
        order = std::move (fresh);
        repaint();
    }
}

bool SerialReorderPanel::editorFrame (const EditorFrame& frame)
{
    // framesSinceFollow counts only frames with panelsDue while visible, so followOrder runs on
    // every third of them.
    if (frame.panelsDue && isVisible() && ++framesSinceFollow >= 3)
    {
        framesSinceFollow = 0;
        followOrder();
    }
    return false;
}

void SerialReorderPanel::followOrder()
{
    if (! isVisible())
        return;
    // The routing parameter reads as on above 0.5.
    if (processor.getParameterState().getRawParameterValue ("bandsSerial")->load() <= 0.5f)
    {
        setVisible (false);
        return;
    }
    // While a node is dragged `order` holds the local move; re-reading it here would undo the move
    // before mouseUp writes it.
    if (dragIndex >= 0)
        return;
    rebuildFromProc();
    const int w = wantedWidth();
    if (w != getWidth())
    {
        // Keeps the panel's centre where it was, then clamps x so the new width fits inside the
        // parent.
        auto x = getX() + (getWidth() - w) / 2;
        if (getParentComponent() != nullptr)
            x = juce::jlimit (0, std::max (0, getParentWidth() - w), x);
        setBounds (x, getY(), w, getHeight());
    }
}

//==================================================================================================
void SerialReorderPanel::mouseDown (const juce::MouseEvent& e)
{
    // A hit needs the press within 26 px of the line vertically and 18 px of a node centre
    // horizontally; the first matching node wins, and a miss leaves dragIndex at -1 so drag and
    // release do nothing.
    dragIndex = -1;
    for (int i = 0; i < (int) order.size(); ++i)
        if (std::abs (e.position.y - kNodeY) < 26.0f && std::abs (e.position.x - nodeX (i)) < 18.0f)
        {
            dragIndex = i;
            dragX = e.position.x;
            repaint();
            return;
        }
}

void SerialReorderPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (dragIndex < 0)
        return;
    dragX = e.position.x;
    // Finds the node position closest to the pointer. Moving the slot there shifts the others by
    // one: {2, 0, 5} with index 0 dragged nearest to index 2 becomes {0, 5, 2}.
    int nearest = 0;
    for (int i = 1; i < (int) order.size(); ++i)
        if (std::abs (nodeX (i) - dragX) < std::abs (nodeX (nearest) - dragX))
            nearest = i;
    if (nearest != dragIndex)
    {
        const int slot = order[(size_t) dragIndex];
        order.erase (order.begin() + dragIndex);
        order.insert (order.begin() + nearest, slot);
        dragIndex = nearest;
    }
    repaint();
}

void SerialReorderPanel::mouseUp (const juce::MouseEvent&)
{
    if (dragIndex < 0)
        return;
    dragIndex = -1;
    // The order is written as comma-joined slot numbers, {0, 5, 2} giving "0,5,2". beginUndoStep
    // comes before the property change, which is passed the processor's undo manager.
    juce::StringArray tokens;
    for (int slot : order)
        tokens.add (juce::String (slot));
    processor.beginUndoStep();
    processor.getParameterState().state.setProperty ("serialOrder", tokens.joinIntoString (","),
                                                     &processor.getUndoManager());
    repaint();
}

//==================================================================================================
void SerialReorderPanel::resized() { closeButton.setBounds (getWidth() - 28, 8, 20, 18); }

void SerialReorderPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (skin.header);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 9.0f);
    g.setColour (skin.gridLine);
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 9.0f, 1.2f);

    g.setColour (skin.textMid);
    g.setFont (varnfonts::bold (14.0f));
    g.drawText ("SERIAL CHAIN", 14, 8, 200, 16, juce::Justification::centredLeft);
    g.setColour (skin.textDim);
    g.setFont (VarnLNF::mediumFor (*this, 11.0f));
    g.drawText ("audio flows left to right - drag a node to reorder", 14, 24, getWidth() - 28, 14,
                juce::Justification::centredLeft);

    const auto flow = skin.textDim.withAlpha ((juce::uint8) 0x99);
    g.setColour (flow);
    g.drawLine (28.0f, kNodeY, w - 28.0f, kNodeY, 1.4f);
    juce::Path head;
    head.addTriangle (w - 28.0f, kNodeY, w - 36.0f, kNodeY - 4.0f, w - 36.0f, kNodeY + 4.0f);
    g.fillPath (head);

    // The flow line and arrow are still drawn; only the nodes are replaced by the message.
    if (order.empty())
    {
        g.setFont (varnfonts::medium (13.0f));
        g.drawText ("no bands yet", getLocalBounds(), juce::Justification::centred);
        return;
    }

    std::array<VarnEQProcessor::BandView, VarnEQProcessor::kNumBands> views {};
    processor.getBandViews (views.data());
    namespace vp = varneq::params;
    for (int i = 0; i < (int) order.size(); ++i)
    {
        const int s = order[(size_t) i];
        // Colours cycle over five entries by slot, so slots 0 and 5 share one.
        const auto c = skin.bandCols[s % 5];
        const bool dragged = i == dragIndex;
        // The dragged node follows the pointer rather than its slot position and gets a
        // translucent halo behind it.
        const float x = dragged ? dragX : nodeX (i);
        if (dragged)
        {
            g.setColour (c.withAlpha ((juce::uint8) 0x40));
            g.fillEllipse (x - 16.0f, 62.0f, 32.0f, 32.0f);
        }
        g.setColour (juce::Colour (0xff10161f));
        g.fillEllipse (x - 11.0f, 67.0f, 22.0f, 22.0f);

        g.setColour (c);
        juce::Path outline;
        float thickness = 2.4f;
        // The outline marks the band's fold mode: a flat diamond for Freq Shift, a sparkle for
        // FFT, a tall narrow diamond for Transient and a circle otherwise, each with its own
        // stroke width.
        switch (views[(size_t) s].foldMode)
        {
            case vp::foldFreqShift:
                outline.startNewSubPath (x - 11.0f, kNodeY);
                outline.lineTo (x, 71.18f);
                outline.lineTo (x + 11.0f, kNodeY);
                outline.lineTo (x, 84.82f);
                outline.closeSubPath();
                break;
            case vp::foldFft:
                outline = varnSparklePath (x, kNodeY, 12.65f);
                thickness = 2.0f;
                break;
            case vp::foldTransient:
                outline.startNewSubPath (x - 6.82f, kNodeY);
                outline.lineTo (x, 67.0f);
                outline.lineTo (x + 6.82f, kNodeY);
                outline.lineTo (x, 89.0f);
                outline.closeSubPath();
                break;
            default:
                outline.addEllipse (x - 11.0f, 67.0f, 22.0f, 22.0f);
                thickness = 2.6f;
                break;
        }
        g.strokePath (outline, juce::PathStrokeType (thickness));

        g.setColour (skin.textBright);
        g.setFont (VarnLNF::boldFor (*this, 11.0f));
        // Labels show the slot number from 1.
        g.drawText (juce::String (s + 1), (int) x - 10, 70, 20, 16, juce::Justification::centred);
    }
}
