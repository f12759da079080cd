/*
 * Opens, fades in and hides components through the desktop's shared animator.
 */
#include "editor/look/Animations.h"

namespace varneq::anim
{
namespace
{
juce::ComponentAnimator& animator() { return juce::Desktop::getInstance().getAnimator(); }
} // namespace

void zoomOpen (juce::Component& c, juce::Rectangle<int> start, juce::Rectangle<int> final)
{
    animator().cancelAnimation (&c, false);
    c.setBounds (start);
    // The component starts at 89/255 alpha, about 0.35, and reaches full opacity and its final
    // bounds in 140 ms.
    c.setAlpha (1.0f - 166.0f / 255.0f);
    c.setVisible (true);
    animator().animateComponent (&c, final, 1.0f, 140, false, 2.0, 0.3);
    c.toFront (false);
}

void fadeIn (juce::Component& c)
{
    if (c.isVisible())
    {
        // When it is already shown, only full alpha is restored, with no fade.
        c.setAlpha (1.0f);
        return;
    }
    c.setAlpha (0.0f);
    c.setVisible (true);
    animator().animateComponent (&c, c.getBounds(), 1.0f, 130, false, 1.0, 1.0);
}

void fadeHide (juce::Component& c)
{
    if (! c.isVisible())
        return;
    // With a proxy, the fade plays on a snapshot while the component itself is hidden at once.
    animator().animateComponent (&c, c.getBounds(), 0.0f, 150, true, 1.0, 1.0);
    c.setVisible (false);
}
} // namespace varneq::anim
