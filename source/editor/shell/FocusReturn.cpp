#include "editor/shell/FocusReturn.h"

FocusReturn::FocusReturn (juce::Component& editorContent) : content (editorContent)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
    juce::Desktop::getInstance().addGlobalMouseListener (this);
}

FocusReturn::~FocusReturn()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void FocusReturn::mouseDown (const juce::MouseEvent& e)
{
    // An open menu is modal (a window of its own, or a component inside a parent): a press on it may
    // take the focus. A press anywhere else ends any claim to the focus.
    auto* modal = e.eventComponent;
    while (modal != nullptr && ! modal->isCurrentlyModal (false))
        modal = modal->getParentComponent();
    pressOnMenu = modal != nullptr && modal != &content && ! modal->isParentOf (&content);
    if (! pressOnMenu)
        lost = false;
}

void FocusReturn::globalFocusChanged (juce::Component* focused) { follow (focused); }

void FocusReturn::follow (juce::Component* focused)
{
    if (focused != nullptr)
    {
        // Inside the editor: remembered. Elsewhere (another window of the application): the user's
        // choice, nothing to give back.
        const bool inside = focused == &content || content.isParentOf (focused);
        lastFocused = inside ? focused : nullptr;
        lost = false;
    }
    else if (lastFocused != nullptr && pressOnMenu)
    {
        // No component has the focus after a press on an open menu: the menu's window took it.
        lost = true;
    }
}

bool FocusReturn::menuOpen() { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }

void FocusReturn::giveBackIfLost()
{
    follow (juce::Component::getCurrentlyFocusedComponent());
    if (! lost || menuOpen() || juce::Component::getCurrentlyFocusedComponent() != nullptr || ! content.isShowing())
        return;
    lost = false;
    pressOnMenu = false;
    auto* target = lastFocused != nullptr && lastFocused->isShowing() ? lastFocused.getComponent() : &content;
    target->grabKeyboardFocus();
}
