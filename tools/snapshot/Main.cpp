// varneq-snapshot: a picture of the editor as a user would see it.
//
//   varneq-snapshot --out editor.png [--width 1080] [--skin 0..2] [--state file] [--footer 0|1]
//                   [--page help|about|save] [--select N]
//
// The state file is a host state block or a preset's XML; --skin and --footer override what it says.
// The processor is prepared at 48 kHz and runs a control tick first, so the latency readout is real;
// that tick moves nothing by the wall clock, so the same arguments give the same picture. --select
// clicks band N (1..20, as the editor numbers them): its panel and bar are shown as after the click.
#include "PluginProcessor.h"
#include "editor/shell/EditorSnapshot.h"
#include "state/EditorState.h"
#include "editor/shell/VarnEQContent.h"

#include <iostream>

namespace
{
int usage()
{
    std::cerr << "usage: varneq-snapshot --out FILE.png [--width N] [--skin 0..2] [--state FILE] [--footer 0|1] [--page help|about|save] [--select N]\n";
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::String out, statePath, page;
    int width = 1080, skin = -1, footer = -1, select = 0;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (i + 1 >= argc)
            return usage();
        const juce::String value (argv[++i]);
        if (arg == "--out")
            out = value;
        else if (arg == "--width")
            width = value.getIntValue();
        else if (arg == "--skin")
            skin = value.getIntValue();
        else if (arg == "--state")
            statePath = value;
        else if (arg == "--footer")
            footer = value.getIntValue();
        else if (arg == "--page" && (value == "help" || value == "about" || value == "save"))
            page = value;
        else if (arg == "--select" && value.containsOnly ("0123456789") && value.getIntValue() >= 1
                 && value.getIntValue() <= VarnEQProcessor::kNumBands)
            select = value.getIntValue();
        else
            return usage();
    }
    if (out.isEmpty())
        return usage();

    VarnEQProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    if (statePath.isNotEmpty()
        && ! varneq::snapshot::loadStateFile (processor, juce::File::getCurrentWorkingDirectory().getChildFile (statePath)))
    {
        std::cerr << "varneq-snapshot: cannot read state file " << statePath << "\n";
        return 1;
    }

    namespace es = varneq::editorstate;
    auto root = processor.getParameterState().state;
    if (skin >= 0)
        es::write (root, es::skinIdx, skin);
    if (footer >= 0)
        es::write (root, es::footerOpen, footer != 0);
    // The timer tick runs at the clock reading of a still tick just before it, so it moves no LFO by
    // the time loading took: one state gives the same picture on every run.
    const auto nowMs = juce::Time::getMillisecondCounter();
    processor.runOfflineTick (0.0, nowMs);
    processor.runTimerTick (nowMs);

    // A page (or the "save preset as" prompt, with a name typed) is shown fully open, as it stands
    // once its opening animation has finished.
    if (select > 0 && ! processor.getParameterState().getParameter (VarnEQProcessor::bandParamID (select - 1, "used"))->getValue())
    {
        std::cerr << "varneq-snapshot: band " << select << " is not in use in this state\n";
        return 1;
    }
    const auto image = varneq::snapshot::renderEditor (processor, width, [&page, select] (VarnEQContent& content)
    {
        if (select > 0)
        {
            content.bandClicked (select - 1);
            // As they stand once their fade has finished.
            juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
        }
        if (page == "save")
        {
            auto& prompt = content.getNamePrompt();
            prompt.editor.setText ("Bright Vocal");
            prompt.setBounds ((VarnEQContent::W - NamePrompt::kWidth) / 2, 200, NamePrompt::kWidth, NamePrompt::kHeight);
            prompt.setVisible (true);
            prompt.toFront (false);
            return;
        }
        if (page.isEmpty())
            return;
        auto& overlay = page == "help" ? content.getHelpOverlay() : content.getAboutOverlay();
        overlay.setBounds (content.getLocalBounds());
        overlay.setVisible (true);
        overlay.toFront (false);
    });
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (out);
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "varneq-snapshot: cannot write " << out << "\n";
        return 1;
    }
    std::cout << file.getFullPathName() << " " << image.getWidth() << " x " << image.getHeight() << "\n";
    return 0;
}
