#pragma once

#include "PluginProcessor.h"
#include "editor/shell/VarnEQContent.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

// The plug-in's window. It scales the fixed-size content to the host window (seven allowed widths
// at the aspect 1080 : 705), owns the optional OpenGL renderer, and makes every mouse gesture one
// undo step by opening a new transaction on each press and release anywhere inside it.
class VarnEQEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit VarnEQEditor (VarnEQProcessor&);
    ~VarnEQEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // Replaces the content with a new one built from the current skin and state.
    void buildContent();
    // Attaches or drops the OpenGL renderer as "glUI" says.
    void applyGlSetting();

    VarnEQContent* getContent() const noexcept { return content.get(); }
    juce::OpenGLContext* getGlContext() const noexcept { return glContext.get(); }
    // How many contents were built so far (the first one counts).
    int getContentBuilds() const noexcept { return contentBuilds; }

private:
    // Checks once, a second after attaching, that the OpenGL renderer really started; when it did
    // not (no usable GL on this machine), it is dropped so the editor keeps painting in software.
    void timerCallback() override;

    VarnEQProcessor& processor;
    std::unique_ptr<VarnEQContent> content;
    std::unique_ptr<juce::OpenGLContext> glContext;
    int contentBuilds = 0;
    // The in-between width the editor last snapped away from: when the host gives that same width
    // back (it refused the snap), the editor scales to it instead of snapping again.
    int refusedWidth = 0;
    bool snapping = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarnEQEditor)
};
