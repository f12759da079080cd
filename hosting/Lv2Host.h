#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A small LV2 host on lilv, written the way LV2 hosts are (no JUCE): it loads a bundle, gives the
// plug-in the features hosts give (URID map and unmap, options with the block lengths and the
// sample rate, bounded block length), connects every port, sets parameters with patch:Set messages
// on the control input and runs audio in blocks.
namespace varneq::lv2host
{
// The URID map and unmap features: thread-safe, as plug-ins may map from their own threads.
class UridMap
{
public:
    UridMap();
    LV2_URID map (const char* uri);
    const char* unmap (LV2_URID urid);

    LV2_URID_Map mapFeature;
    LV2_URID_Unmap unmapFeature;

private:
    std::mutex lock;
    std::map<std::string, LV2_URID> ids;
    std::vector<std::unique_ptr<std::string>> uris; // index urid - 1
};

class Lv2Host
{
public:
    // Loads the bundle (a folder) and finds the plug-in with the URI; error() says why if not.
    Lv2Host (const std::string& bundlePath, const std::string& pluginUri);
    ~Lv2Host();

    const std::string& error() const noexcept { return problem; }

    // Instantiates and activates at the rate, promising blocks of at most maxBlock samples.
    bool start (double sampleRate, int maxBlock);

    // Queues a patch:Set of the parameter (its identifier, like "outGain") to a plain value; it
    // goes to the plug-in with the next run.
    void setParameter (const std::string& id, float plainValue);

    // Queues a patch:Get of every property, as hosts send to learn the plug-in's values; the answer
    // arrives in reportedValues from a later run.
    void requestValues() { pendingGet = true; }

    // The plug-in's state as LV2 hosts save it (lilv's text form), and a restore from that text.
    std::string saveState();
    bool restoreState (const std::string& text);

    // Offline rendering, as the host tells it through the freeWheeling port.
    void setFreeWheeling (bool on) noexcept { freeWheeling = on ? 1.0f : 0.0f; }

    // Runs the plug-in on `input` (one or two channels, equal length) in blocks of `blockSize`;
    // returns the two output channels. The sidechain is fed silence.
    std::vector<std::vector<float>> run (const std::vector<std::vector<float>>& input, int blockSize);

    // The plug-in's latency output port after the last run.
    float latency() const noexcept { return latencyValue; }

    // Values the plug-in sent with patch:Set on its control output (changes it made itself, such as
    // switching a band to the smooth engine, and its answers to patch:Get), by parameter identifier.
    std::map<std::string, float> reportedValues;

private:
    struct Port
    {
        uint32_t index = 0;
        bool isAudio = false, isInput = false, isAtom = false, isControl = false;
        std::string symbol;
    };

    void findPorts();
    void readControlOutput();

    UridMap urids;
    struct KnownUrids
    {
        LV2_URID patchSet = 0, patchProperty = 0, patchValue = 0, atomFloat = 0, chunk = 0, sequence = 0, patchGet = 0;
    } known;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    std::string problem;
    std::string uriPrefix;

    std::vector<Port> ports;
    std::vector<uint32_t> audioIns, audioOuts;
    uint32_t controlIn = UINT32_MAX, controlOut = UINT32_MAX;
    uint32_t latencyPort = UINT32_MAX, freeWheelingPort = UINT32_MAX, enabledPort = UINT32_MAX;

    int32_t minBlock = 1, maxBlock = 0, sequenceSize = 1 << 16;
    float rate = 48000.0f;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedFeature {};

    std::vector<std::vector<float>> audioBuffers;
    std::vector<uint64_t> controlInBuffer, controlOutBuffer; // 8-byte aligned atom buffers
    LV2_Atom_Forge forge {};
    std::vector<std::pair<std::string, float>> pendingSets;
    bool pendingGet = false;
    float latencyValue = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    std::map<uint32_t, float> otherControls; // connected control ports the host does not use
};
} // namespace varneq::lv2host
