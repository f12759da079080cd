/*
 * Defines the parameter tables as constant data. Constexpr helpers build each ParamSpec, so every
 * boolean and choice spec gets the same range layout. Choice lists point at static label arrays
 * whose counts come from the array extents. The exported lists and the choice entries in the
 * tables use the same arrays.
 */
#include "Parameters.h"

namespace varneq::params
{
namespace
{
// A choice stores its label's position, so this order must match the Shape enum: index 0 is Bell
// and 10 is Notch. foldModeLabels must likewise match FoldMode.
const char* const shapeLabels[] = { "Bell",     "Flat Bell",   "Ripple",  "Low Shelf", "High Shelf", "Tilt",
                                    "Brownian", "Runaway Res", "Low Cut", "High Cut",  "Notch" };
const char* const rangeLabels[] = { "+/- 5 ms", "+/- 10 ms", "+/- 20 ms", "+/- 100 ms", "Custom" };
const char* const lfoWaveLabels[] = { "Sine", "Triangle", "Saw Up", "Saw Down", "Square" };
const char* const foldModeLabels[] = { "Time", "Freq Shift", "Shep", "FFT", "Transient" };
const char* const clipModeLabels[] = { "Soft", "Hard" };

// The count is deduced from the array's extent, so adding a label updates the choice range
// automatically.
template <std::size_t N>
constexpr ChoiceList listOf (const char* const (&labels)[N])
{
    return { labels, static_cast<int> (N) };
}

// Non-choice specs carry a null label pointer, so readers must check kind before touching labels,
// as ParameterTurtle does.
constexpr ChoiceList none { nullptr, 0 };

constexpr ParamSpec boolParam (const char* id, const char* name, bool def)
{
    // A boolean is a 0..1 range with step 1, and its default is stored as 0 or 1.
    return { id, name, Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, def ? 1.0f : 0.0f, none };
}

constexpr ParamSpec floatParam (const char* id, const char* name, float start, float end, float interval, float skew,
                                float def)
{
    return { id, name, Kind::floating, start, end, interval, skew, def, none };
}

constexpr ParamSpec choiceParam (const char* id, const char* name, ChoiceList list, int def)
{
    // A choice spans 0..size-1 with step 1: shape's 11 labels give 0..10. The default is an index,
    // so range's 2 selects "+/- 20 ms".
    return { id, name, Kind::choice, 0.0f, static_cast<float> (list.size - 1), 1.0f, 1.0f, static_cast<float> (def),
             list };
}
} // namespace

const ChoiceList shapeList = listOf (shapeLabels);
const ChoiceList rangeList = listOf (rangeLabels);
const ChoiceList lfoWaveList = listOf (lfoWaveLabels);
const ChoiceList foldModeList = listOf (foldModeLabels);
const ChoiceList clipModeList = listOf (clipModeLabels);

// Entries must stay in BandParam order, because ParameterCache and the Turtle writer use position
// as the enum value. There must be exactly kNumBandParams of them.
const std::array<ParamSpec, kNumBandParams> bandParams { {
    boolParam ("used", "used", false),
    boolParam ("on", "on", true),
    floatParam ("freq", "freq", 20.0f, 20000.0f, 0.0f, 0.25f, 1000.0f),
    floatParam ("gain", "gain", -30.0f, 30.0f, 0.01f, 1.0f, 0.0f),
    floatParam ("q", "Q", 0.3f, 6.0f, 0.0f, 0.5f, 1.0f),
    floatParam ("time", "time", -1000.0f, 1000.0f, 0.01f, 1.0f, 0.0f),
    choiceParam ("shape", "shape", listOf (shapeLabels), 0),
    choiceParam ("range", "fold range", listOf (rangeLabels), 2),
    floatParam ("rangeMs", "custom range", 1.0f, 1000.0f, 0.1f, 0.3f, 5.0f),
    choiceParam ("lfoWave", "LFO wave", listOf (lfoWaveLabels), 0),
    floatParam ("lfoRate", "LFO rate", 0.02f, 8.0f, 0.0f, 0.4f, 0.25f),
    floatParam ("lfoDepth", "LFO depth", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f),
    floatParam ("aux1", "aux 1", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f),
    floatParam ("aux2", "aux 2", 0.0f, 1.0f, 0.001f, 1.0f, 0.5f),
    choiceParam ("foldMode", "fold mode", listOf (foldModeLabels), 0),
    boolParam ("parallel", "parallel fold", false),
    boolParam ("smoothFold", "smooth fold", true),
    floatParam ("fb", "fold feedback", 0.0f, 0.98f, 0.001f, 1.0f, 0.0f),
    floatParam ("rangeHz", "custom fold value", 1.0f, 20000.0f, 0.1f, 0.3f, 50.0f),
} };

// Entries must follow the Global enum's order; macroHandles looks up macro1..macro4 by those enum
// positions.
const std::array<ParamSpec, kNumGlobalParams> globalParams { {
    floatParam ("outGain", "Output gain", -12.0f, 12.0f, 0.01f, 1.0f, 0.0f),
    floatParam ("inGain", "Input gain", -12.0f, 12.0f, 0.01f, 1.0f, 0.0f),
    boolParam ("agc", "Auto gain", false),
    boolParam ("polarity", "Polarity flip", false),
    boolParam ("bypassAll", "Bypass", false),
    boolParam ("clipOn", "Clipper", false),
    choiceParam ("clipMode", "Clip mode", listOf (clipModeLabels), 0),
    boolParam ("zeroLat", "Zero latency", false),
    boolParam ("linPhase", "Linear phase", true),
    floatParam ("mix", "Mix", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f),
    floatParam ("macro1", "Macro 1", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f),
    floatParam ("macro2", "Macro 2", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f),
    floatParam ("macro3", "Macro 3", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f),
    floatParam ("macro4", "Macro 4", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f),
    boolParam ("bandsSerial", "Serial bands", false),
} };
} // namespace varneq::params
