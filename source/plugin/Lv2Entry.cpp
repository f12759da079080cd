// The LV2 entry point, around JUCE's LV2 wrapper (whose own entry point this target compiles under the
// name juce_lv2_descriptor). It adds what hosts need that the wrapper does not do:
//  - it answers a host's patch:Get: the plug-in then sends every parameter's value, as it sends a
//    value that changes, so a host shows the values the plug-in plays rather than zeros;
//  - when the build writes the bundle's description, it rewrites the parameters' part with their
//    units, scales and named values in the plain units the wrapper exchanges (the wrapper writes a
//    choice's names at normalised values while taking its index).
#include "params/ParameterTurtle.h"
#include "plugin/VarnEQPlugin.h"

#undef lv2_descriptor
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <cstring>

extern "C" const LV2_Descriptor* juce_lv2_descriptor (uint32_t index);

namespace
{
const LV2_Descriptor& wrapped() { return *juce_lv2_descriptor (0); }

// What the entry point keeps per instance beside the wrapper's own. The host keeps the wrapper's
// handle (its state, options and editor reach the instance through it), so this is found by that
// handle: a fixed table searched without locks, since run looks it up on the audio thread. An
// instance beyond the table's size plays as the wrapper alone.
struct Extra
{
    std::atomic<LV2_Handle> handle { nullptr };
    VarnEQPlugin* plugin = nullptr;
    uint32_t controlPort = 0; // the atom sequence the host sends its messages on
    std::atomic<const LV2_Atom_Sequence*> control { nullptr };
    LV2_URID atomObject = 0, patchGet = 0;
};

std::array<Extra, 256> extras;
std::atomic<bool> claimed[256] {};

Extra* extraFor (LV2_Handle handle) noexcept
{
    for (auto& extra : extras)
        if (extra.handle.load (std::memory_order_acquire) == handle)
            return &extra;
    return nullptr;
}

LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features)
{
    auto* handle = wrapped().instantiate (&wrapped(), rate, bundle, features);
    auto* plugin = VarnEQPlugin::lastMadeOnThisThread();
    if (handle == nullptr || plugin == nullptr)
        return handle;
    for (size_t i = 0; i < extras.size(); ++i)
    {
        if (claimed[i].exchange (true))
            continue;
        auto& extra = extras[i];
        extra.plugin = plugin;
        extra.control.store (nullptr);
        extra.atomObject = extra.patchGet = 0;
        for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
            if (std::strcmp ((*f)->URI, LV2_URID__map) == 0)
            {
                const auto* map = static_cast<const LV2_URID_Map*> ((*f)->data);
                extra.atomObject = map->map (map->handle, LV2_ATOM__Object);
                extra.patchGet = map->map (map->handle, LV2_PATCH__Get);
            }
        // The wrapper numbers the audio ports first, inputs then outputs, then its message input.
        extra.controlPort = (uint32_t) (plugin->getTotalNumInputChannels() + plugin->getTotalNumOutputChannels());
        extra.handle.store (handle, std::memory_order_release);
        break;
    }
    return handle;
}

void connectPort (LV2_Handle handle, uint32_t port, void* data)
{
    if (auto* extra = extraFor (handle); extra != nullptr && port == extra->controlPort)
        extra->control.store (static_cast<const LV2_Atom_Sequence*> (data));
    wrapped().connect_port (handle, port, data);
}

void run (LV2_Handle handle, uint32_t numSamples)
{
    // A patch:Get (of one property or of all) is answered with every value: the processor's timer
    // tells the wrapper each one, and the wrapper sends them from its next run.
    if (auto* extra = extraFor (handle); extra != nullptr && extra->patchGet != 0)
        if (const auto* control = extra->control.load())
            LV2_ATOM_SEQUENCE_FOREACH (control, event)
            {
                const auto& body = event->body;
                if (body.type == extra->atomObject
                    && reinterpret_cast<const LV2_Atom_Object*> (&body)->body.otype == extra->patchGet)
                    extra->plugin->requestParameterAnnouncement();
            }
    wrapped().run (handle, numSamples);
}

void cleanup (LV2_Handle handle)
{
    if (auto* extra = extraFor (handle))
    {
        extra->handle.store (nullptr, std::memory_order_release);
        claimed[(size_t) (extra - extras.data())].store (false);
    }
    wrapped().cleanup (handle);
}

// The build writes the bundle's description through this extension (JUCE's LV2 helper calls it with
// the library's path); the wrapper writes it, then the parameters' part is written again.
constexpr const char* turtleRecall = "https://lv2-extensions.juce.com/turtle_recall";

struct RecallFeature
{
    int (*doRecall) (const char*);
};

int recallTurtle (const char* libraryPath)
{
    const auto* inner = static_cast<const RecallFeature*> (wrapped().extension_data (turtleRecall));
    if (inner == nullptr || inner->doRecall == nullptr)
        return 1;
    if (const int result = inner->doRecall (libraryPath); result != 0)
        return result;

    const juce::String path (juce::CharPointer_UTF8 { libraryPath });
    const auto library = juce::File::isAbsolutePath (path) ? juce::File (path)
                                                           : juce::File::getCurrentWorkingDirectory().getChildFile (path);
    const auto dsp = library.getSiblingFile ("dsp.ttl");
    const auto text = dsp.loadFileAsString().toStdString();
    if (text.empty())
        return 1;
    const auto rewritten = varneq::params::replaceParameterTurtle (text, "plug");
    return dsp.replaceWithText (juce::String::fromUTF8 (rewritten.data(), (int) rewritten.size()), false, false, "\n") ? 0 : 1;
}

const void* extensionData (const char* uri)
{
    static const RecallFeature recall { recallTurtle };
    if (std::strcmp (uri, turtleRecall) == 0)
        return &recall;
    return wrapped().extension_data (uri);
}
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0 || juce_lv2_descriptor (0) == nullptr)
        return nullptr;
    static const LV2_Descriptor descriptor { wrapped().URI,        instantiate, connectPort, wrapped().activate, run,
                                             wrapped().deactivate, cleanup,     extensionData };
    return &descriptor;
}
