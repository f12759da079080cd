/*
 * Paints a band shape icon on a rounded panel that lightens on hover, and turns wheel gestures
 * into single previous or next steps passed to onWheel. The steps are gated by the replaceable
 * clock.
 */
#include "editor/look/ShapeIconButton.h"

#include "editor/look/VarnColours.h"
#include "editor/look/VarnPaths.h"

ShapeIconButton::ShapeIconButton (const varncolours::Skin& s) : juce::Button ("shape"), skin (s)
{
    setComponentID ("shape");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ShapeIconButton::setShape (int newShape)
{
    if (newShape != shape)
    {
        shape = newShape;
        repaint();
    }
}

void ShapeIconButton::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const auto now = clock();
    // A rejected event leaves lastWheelMs untouched, so the 90 ms gate runs from the last accepted
    // step; the unsigned difference stays correct across counter wrap.
    if (wheeledBefore && now - lastWheelMs < kWheelGateMs)
        return;
    const float dy = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    if (std::abs (dy) < 0.01f)
        return;
    wheeledBefore = true;
    lastWheelMs = now;
    if (onWheel != nullptr)
        onWheel (dy > 0.0f ? -1 : 1);
}

void ShapeIconButton::paintButton (juce::Graphics& g, bool over, bool)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    auto fill = skin.panel;
    if (over)
    {
        // Moves each channel toward 255, keeping about 88% of its distance from it: a channel of
        // 30 becomes 255 - 225 × 0.877193 ≈ 58.
        auto lift = [] (juce::uint8 c) { return (juce::uint8) juce::roundToInt (255.0 - (255.0 - c) * 0.877193); };
        fill = juce::Colour (lift (fill.getRed()), lift (fill.getGreen()), lift (fill.getBlue()), fill.getAlpha());
    }
    g.setColour (fill);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);
    g.setColour (over ? skin.textDim : skin.gridLine);
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 3.0f, 1.0f);
    g.setColour (skin.textBright);
    // The icon sits inside a 5 px inset at the sides and 4 px at top and bottom; the max calls
    // keep the area non-negative on a very small button.
    g.strokePath (varnShapeMiniPath (shape, { 5.0f, 4.0f, std::max (w - 10.0f, 0.0f), std::max (h - 8.0f, 0.0f) }),
                  juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
