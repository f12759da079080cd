/*
 * Hosts an LV2 plug-in directly on lilv, independent of JUCE. UridMap hands out URIDs counting up
 * from 1 and serves as both the map and the unmap feature. Lv2Host loads the bundle and sorts the
 * ports in its constructor. start then instantiates with features that point at members, connects
 * every port to member buffers and activates. run forges the queued patch:Set and patch:Get
 * messages into the control input of each block, feeds the audio, and collects the plug-in's
 * patch:Set replies into reportedValues. Every pointer handed to the plug-in points into the host
 * object, so those members must stay in place until the destructor frees the instance.
 */
#include "Lv2Host.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>

#include <algorithm>
#include <cstring>

namespace varneq::lv2host
{
namespace
{
// The handle is the UridMap itself, as its constructor sets it in both feature structs.
LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
{
    return static_cast<UridMap*> (handle)->map (uri);
}

const char* unmapUri (LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    return static_cast<UridMap*> (handle)->unmap (urid);
}

// A fresh class node is made for each question and freed right after it.
bool portIs (const LilvPlugin* plugin, const LilvPort* port, LilvWorld* world, const char* classUri)
{
    LilvNode* cls = lilv_new_uri (world, classUri);
    const bool is = lilv_port_is_a (plugin, port, cls);
    lilv_node_free (cls);
    return is;
}
} // namespace

UridMap::UridMap()
{
    // The handles point at this object, so a UridMap must stay at the same address while a plug-in
    // uses these features.
    mapFeature = { this, mapUri };
    unmapFeature = { this, unmapUri };
}

// An id is the URI's 1-based position in uris: the first new URI gets 1, the next 2, and a
// repeated URI gets its earlier id. 0 is never handed out.
LV2_URID UridMap::map (const char* uri)
{
    const std::lock_guard<std::mutex> hold (lock);
    const auto found = ids.find (uri);
    if (found != ids.end())
        return found->second;
    // Each string sits behind a unique_ptr, so the c_str pointers that unmap returns stay valid
    // when the vector grows.
    uris.push_back (std::make_unique<std::string> (uri));
    const auto id = (LV2_URID) uris.size();
    ids.emplace (uri, id);
    return id;
}

const char* UridMap::unmap (LV2_URID urid)
{
    const std::lock_guard<std::mutex> hold (lock);
    // Id n reads uris[n - 1]; 0 and ids not yet handed out give nullptr.
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1]->c_str() : nullptr;
}

//==================================================================================================
Lv2Host::Lv2Host (const std::string& bundlePath, const std::string& pluginUri) : uriPrefix (pluginUri + ":")
{
    // Mapped once: a real host does not look URIs up in every block either.
    known = { urids.map (LV2_PATCH__Set), urids.map (LV2_PATCH__property), urids.map (LV2_PATCH__value),
              urids.map (LV2_ATOM__Float), urids.map (LV2_ATOM__Chunk), urids.map (LV2_ATOM__Sequence),
              urids.map (LV2_PATCH__Get) };

    // The world is created before anything can fail, so the destructor can always free it.
    world = lilv_world_new();
    std::string path = bundlePath;
    // The bundle is a folder and is given as a URI with a trailing slash: "/a/b.lv2" becomes
    // "/a/b.lv2/".
    if (path.empty() || path.back() != '/')
        path += '/';
    LilvNode* bundle = lilv_new_file_uri (world, nullptr, path.c_str());
    lilv_world_load_bundle (world, bundle);
    lilv_node_free (bundle);

    LilvNode* uri = lilv_new_uri (world, pluginUri.c_str());
    plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    lilv_node_free (uri);
    // With no plug-in, no ports are read and problem is set, so start refuses.
    if (plugin == nullptr)
    {
        problem = "no plug-in " + pluginUri + " in " + bundlePath;
        return;
    }
    findPorts();
}

Lv2Host::~Lv2Host()
{
    if (instance != nullptr)
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }
    lilv_world_free (world);
}

void Lv2Host::findPorts()
{
    const uint32_t count = lilv_plugin_get_num_ports (plugin);
    for (uint32_t i = 0; i < count; ++i)
    {
        const LilvPort* lp = lilv_plugin_get_port_by_index (plugin, i);
        Port p;
        p.index = i;
        p.symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, lp));
        p.isInput = portIs (plugin, lp, world, LV2_CORE__InputPort);
        p.isAudio = portIs (plugin, lp, world, LV2_CORE__AudioPort);
        p.isAtom = portIs (plugin, lp, world, LV2_ATOM__AtomPort);
        p.isControl = portIs (plugin, lp, world, LV2_CORE__ControlPort);
        ports.push_back (p);

        // Audio and atom ports are sorted by direction. Among the rest, latency, freeWheeling and
        // enabled are matched by symbol before the generic control case, so each gets its own
        // member instead of a slot in otherControls.
        if (p.isAudio)
            (p.isInput ? audioIns : audioOuts).push_back (i);
        else if (p.isAtom)
            (p.isInput ? controlIn : controlOut) = i;
        else if (p.symbol == "latency")
            latencyPort = i;
        else if (p.symbol == "freeWheeling")
            freeWheelingPort = i;
        else if (p.symbol == "enabled")
            enabledPort = i;
        else if (p.isControl)
            otherControls[i] = 0.0f;
    }
    // A missing control output is accepted and only leaves reportedValues empty.
    if (audioIns.size() < 2 || audioOuts.size() < 2 || controlIn == UINT32_MAX || latencyPort == UINT32_MAX)
        problem = "the plug-in lacks stereo audio ports, a control input or a latency port";
}

bool Lv2Host::start (double sampleRate, int maximumBlock)
{
    // A load or port problem makes start fail without instantiating.
    if (! problem.empty())
        return false;

    // rate and maxBlock are members because the options below point at them for the instance's
    // lifetime.
    rate = (float) sampleRate;
    maxBlock = maximumBlock;
    const LV2_URID intType = urids.map (LV2_ATOM__Int), floatType = urids.map (LV2_ATOM__Float);
    // Each option points at a member, the nominal length reuses maxBlock, and the entry with key 0
    // and a null value ends the list.
    options = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), floatType, &rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    mapFeature = { LV2_URID__map, &urids.mapFeature };
    unmapFeature = { LV2_URID__unmap, &urids.unmapFeature };
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    // boundedBlockLength carries no data; its presence tells the plug-in that blocks stay between
    // minBlock and maxBlock.
    boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    instance = lilv_plugin_instantiate (plugin, sampleRate, features);
    if (instance == nullptr)
    {
        problem = "instantiation failed";
        return false;
    }

    // One buffer is made per port index, though only audio ports use theirs, so
    // audioBuffers[p.index] needs no extra mapping.
    audioBuffers.assign (ports.size(), std::vector<float> ((size_t) maximumBlock, 0.0f));
    // sequenceSize is in bytes and the buffers hold 8-byte words: 65536 bytes give 8192 uint64_t.
    controlInBuffer.assign ((size_t) sequenceSize / 8, 0);
    controlOutBuffer.assign ((size_t) sequenceSize / 8, 0);
    // The forge maps its atom types through this host's own URID map.
    lv2_atom_forge_init (&forge, &urids.mapFeature);

    for (const auto& p : ports)
        if (p.isAudio)
            lilv_instance_connect_port (instance, p.index, audioBuffers[p.index].data());
    // controlIn and latencyPort are connected without a check because findPorts sets problem when
    // either is missing, and start has already returned then.
    lilv_instance_connect_port (instance, controlIn, controlInBuffer.data());
    if (controlOut != UINT32_MAX)
        lilv_instance_connect_port (instance, controlOut, controlOutBuffer.data());
    lilv_instance_connect_port (instance, latencyPort, &latencyValue);
    if (freeWheelingPort != UINT32_MAX)
        lilv_instance_connect_port (instance, freeWheelingPort, &freeWheeling);
    if (enabledPort != UINT32_MAX)
        lilv_instance_connect_port (instance, enabledPort, &enabled);
    // Bound by reference to the map's values, which stay at the same address because no entries
    // are added after findPorts.
    for (auto& [index, value] : otherControls)
        lilv_instance_connect_port (instance, index, &value);

    lilv_instance_activate (instance);
    return true;
}

void Lv2Host::setParameter (const std::string& id, float plainValue)
{
    // Sets pile up until the next run; setting the same id twice sends both messages, in order.
    pendingSets.emplace_back (id, plainValue);
}

std::vector<std::vector<float>> Lv2Host::run (const std::vector<std::vector<float>>& input, int blockSize)
{
    // input must not be empty, and its first channel sets the length of the whole run.
    const size_t total = input[0].size();
    std::vector<std::vector<float>> output (2, std::vector<float> (total, 0.0f));
    const LV2_URID patchSet = known.patchSet, patchProperty = known.patchProperty, patchValue = known.patchValue;

    for (size_t start = 0; start < total; start += (size_t) blockSize)
    {
        // n must not exceed the maxBlock given to start, because each audio buffer holds only that
        // many samples.
        const int n = (int) std::min ((size_t) blockSize, total - start);

        // The control input: a sequence with this block's patch:Set messages at frame 0.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (controlInBuffer.data()),
                                   controlInBuffer.size() * sizeof (uint64_t));
        LV2_Atom_Forge_Frame sequence;
        // Unit 0 means the event times are audio frames.
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& [id, value] : pendingSets)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object (&forge, &object, 0, patchSet);
            lv2_atom_forge_key (&forge, patchProperty);
            // The property URI is the plug-in URI, a colon and the id, so id outGain becomes
            // "<pluginUri>:outGain".
            lv2_atom_forge_urid (&forge, urids.map ((uriPrefix + id).c_str()));
            lv2_atom_forge_key (&forge, patchValue);
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &object);
        }
        if (pendingGet)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object (&forge, &object, 0, known.patchGet);
            lv2_atom_forge_pop (&forge, &object);
            pendingGet = false;
        }
        lv2_atom_forge_pop (&forge, &sequence);
        // Cleared after forging, so the queued messages go only with the first block of a run.
        pendingSets.clear();

        // The control output: an empty chunk the plug-in writes its sequence into.
        auto* out = reinterpret_cast<LV2_Atom*> (controlOutBuffer.data());
        out->type = known.chunk;
        // Before each run the output atom is reset to a Chunk whose size is the free space, 65536
        // - 8 bytes, which tells the plug-in how much it may write.
        out->size = (uint32_t) (controlOutBuffer.size() * sizeof (uint64_t) - sizeof (LV2_Atom));

        for (size_t c = 0; c < audioIns.size(); ++c)
        {
            auto& buffer = audioBuffers[audioIns[c]];
            // Every input is zeroed first, so sidechain inputs and any channel after the second
            // stay silent.
            std::fill (buffer.begin(), buffer.end(), 0.0f);
            if (c < 2) // the main bus; the sidechain stays silent
                std::copy (input[std::min (c, input.size() - 1)].begin() + (std::ptrdiff_t) start,
                           input[std::min (c, input.size() - 1)].begin() + (std::ptrdiff_t) start + n, buffer.begin());
        }

        lilv_instance_run (instance, (uint32_t) n);
        // Replies are read straight after each block, before the next block resets the output
        // buffer.
        readControlOutput();

        // Only the first two audio outputs are returned.
        for (size_t c = 0; c < 2; ++c)
            std::copy (audioBuffers[audioOuts[c]].begin(), audioBuffers[audioOuts[c]].begin() + n,
                       output[c].begin() + (std::ptrdiff_t) start);
    }
    return output;
}

std::string Lv2Host::saveState()
{
    // Gives an empty string before start, and also when lilv captures no state.
    if (instance == nullptr)
        return {};
    const LV2_Feature* features[] = { &mapFeature, &unmapFeature, nullptr };
    LilvState* state = lilv_state_new_from_instance (plugin, instance, &urids.mapFeature, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, 0, features);
    if (state == nullptr)
        return {};
    char* text = lilv_state_to_string (world, &urids.mapFeature, &urids.unmapFeature, state, "urn:varneq:state", nullptr);
    // A null text gives an empty result; lilv's buffer is released with lilv_free either way.
    std::string result = text != nullptr ? text : "";
    lilv_free (text);
    lilv_state_free (state);
    return result;
}

bool Lv2Host::restoreState (const std::string& text)
{
    if (instance == nullptr)
        return false;
    // Parsed with the same URID map, so the URIDs in the restored state match those the plug-in
    // already uses.
    LilvState* state = lilv_state_new_from_string (world, &urids.mapFeature, text.c_str());
    if (state == nullptr)
        return false;
    const LV2_Feature* features[] = { &mapFeature, &unmapFeature, nullptr };
    // No port-value callback is passed, so control port values in the text are not written back to
    // the ports.
    lilv_state_restore (state, instance, nullptr, nullptr, 0, features);
    lilv_state_free (state);
    return true;
}

void Lv2Host::readControlOutput()
{
    if (controlOut == UINT32_MAX)
        return;
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (controlOutBuffer.data());
    // A plug-in that wrote nothing leaves the Chunk type set before the run, and this check skips
    // it.
    if (sequence->atom.type != known.sequence)
        return;
    const LV2_URID patchSet = known.patchSet, patchProperty = known.patchProperty, patchValue = known.patchValue,
                   floatType = known.atomFloat;

    LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
    {
        // Only patch:Set objects that carry a property and a Float value are used; all other
        // events are skipped.
        if (! lv2_atom_forge_is_object_type (&forge, event->body.type))
            continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
        if (object->body.otype != patchSet)
            continue;
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get (object, patchProperty, &property, patchValue, &value, 0);
        if (property == nullptr || value == nullptr || value->type != floatType)
            continue;
        const char* uri = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
        // Only properties under this plug-in's URI prefix are kept, stored under the part after
        // it: "<pluginUri>:outGain" is stored as outGain, and a later event for the same id
        // overwrites the earlier value.
        if (uri != nullptr && std::strncmp (uri, uriPrefix.c_str(), uriPrefix.size()) == 0)
            reportedValues[uri + uriPrefix.size()] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
    }
}
} // namespace varneq::lv2host
