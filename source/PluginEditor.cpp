#include "PluginEditor.h"

#include "state/EditorState.h"

namespace es = varneq::editorstate;

VarnEQEditor::VarnEQEditor (VarnEQProcessor& p) : AudioProcessorEditor (p), processor (p)
{
    const auto& root = processor.getParameterState().state;
    // Read before anything lays the editor out (setting the size limits resizes it and stores a width).
    const int width = es::openingWidth (root[es::editorW2]);

    processor.setEditorOpen (true);
    addMouseListener (this, true);
    buildContent();
    applyGlSetting();

    setResizable (true, true);
    setResizeLimits (es::kMinWidth, es::heightForWidth (es::kMinWidth), es::kMaxWidth, es::heightForWidth (es::kMaxWidth));
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio ((double) es::kLogicalWidth / es::kLogicalHeight);

    setSize (width, es::heightForWidth (width));
}

VarnEQEditor::~VarnEQEditor()
{
    stopTimer();
    if (glContext != nullptr)
        glContext->detach();
    glContext.reset();
    processor.setEditorOpen (false);
    removeMouseListener (this);
    content.reset();
}

void VarnEQEditor::buildContent()
{
    content = std::make_unique<VarnEQContent> (processor);
    ++contentBuilds;
    addAndMakeVisible (*content);
    content->setBounds (0, 0, VarnEQContent::W, VarnEQContent::H);
    if (resizableCorner != nullptr)
        resizableCorner->toFront (false);
    content->onGlChange = [this] { applyGlSetting(); };
    content->onSkinChange = [this]
    {
        juce::MessageManager::callAsync (
            [safe = juce::Component::SafePointer<VarnEQEditor> (this)]
            {
                if (safe == nullptr)
                    return;
                // The new content makes its palette from the skin now stored.
                safe->buildContent();
                safe->resized();
                safe->repaint();
            });
    };
}

void VarnEQEditor::applyGlSetting()
{
    const bool wanted = es::readFlag (processor.getParameterState().state, es::glUI, false);
    if (wanted && glContext == nullptr)
    {
        glContext = std::make_unique<juce::OpenGLContext>();
        glContext->attachTo (*this);
        startTimer (1000);
    }
    else if (! wanted && glContext != nullptr)
    {
        stopTimer();
        glContext->detach();
        glContext.reset();
        repaint();
    }
}

void VarnEQEditor::timerCallback()
{
    stopTimer();
    if (glContext != nullptr && isShowing() && ! glContext->isActive())
    {
        glContext->detach();
        glContext.reset();
        repaint();
    }
}

void VarnEQEditor::paint (juce::Graphics& g)
{
    // The opaque content normally covers the whole window; JUCE does not clip away a scaled child, so
    // filling under it would paint every pixel twice.
    if (content == nullptr || content->getBoundsInParent().contains (getLocalBounds()))
        return;
    g.fillAll (content->getSkin().bg);
}

void VarnEQEditor::resized()
{
    const int a = getWidth();
    const int b = es::snapWidth (a);

    if (a != b && a != refusedWidth && ! snapping)
    {
        // Snap once; the size change calls resized() again with the allowed width.
        refusedWidth = a;
        const juce::ScopedValueSetter<bool> guard (snapping, true);
        setSize (b, es::heightForWidth (b));
        if (getWidth() != a)
            return;
        // The host put the in-between width back: scale to what it gives.
    }
    if (a == b && ! snapping)
        refusedWidth = 0; // an allowed width from outside: the next in-between one snaps again

    if (content != nullptr)
    {
        const float scale = (float) a / (float) VarnEQContent::W;
        content->setTransform (juce::AffineTransform::scale (scale));
        content->setBounds (0, 0, VarnEQContent::W, VarnEQContent::H);
        content->setPixelsPerUnit (scale);
    }
    auto root = processor.getParameterState().state;
    es::write (root, es::editorW2, b);
}

void VarnEQEditor::mouseDown (const juce::MouseEvent& e)
{
    // The curve display opens its own undo step before a press changes anything, so that a band
    // added by the press and then dragged undoes at once; a second step here would split it.
    const bool onDisplay = content != nullptr && e.eventComponent != nullptr
                           && (e.eventComponent == &content->getDisplay() || content->getDisplay().isParentOf (e.eventComponent));
    if (! onDisplay)
        processor.beginUndoStep();
    if (content != nullptr && e.eventComponent != nullptr && content->isParentOf (e.eventComponent))
        content->descendantMouseDown (e);
}

void VarnEQEditor::mouseUp (const juce::MouseEvent&) { processor.beginUndoStep(); }
