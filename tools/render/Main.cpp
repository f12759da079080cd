// varneq-render: renders an audio file through Varn EQ offline, as a host's bounce would.

#include "Console.h"
#include "ParameterControl.h"
#include "PluginProcessor.h"
#include "RenderOptions.h"
#include "Renderer.h"

#include <iostream>

int main (int argc, char* argv[])
{
    using namespace varneq::render;

    // Parameters, value trees and the processor's timer expect a message manager to exist.
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    RenderOptions options;
    if (auto parsed = parseCommandLine (args, options); parsed.failed())
    {
        printError (parsed.getErrorMessage());
        return 2;
    }

    if (options.showHelp)
    {
        std::cout << usageText();
        return 0;
    }

    if (options.listPresets)
    {
        listFactoryPresets (std::cout);
        return 0;
    }

    if (options.listParams)
    {
        VarnEQProcessor processor;
        listParameters (processor, std::cout);
        return 0;
    }

    if (auto rendered = renderFile (options); rendered.failed())
    {
        printError (rendered.getErrorMessage());
        return 1;
    }
    return 0;
}
