#pragma once

#include <array>
#include <cstddef>

// The plug-in's parameter set as data: one table for the 19 parameters every band slot repeats,
// one for the global parameters. The layout, the live-value cache and the tests are all built from
// these tables, so an identifier, a range or a default lives in exactly one place.
namespace varneq::params
{
constexpr int kNumBands = 20;
constexpr int kNumBandParams = 19;
constexpr int kNumGlobalParams = 15;
constexpr int kNumParams = kNumBands * kNumBandParams + kNumGlobalParams; // 395
constexpr int kVersionHint = 1;

enum class Kind
{
    boolean,
    floating,
    choice
};

// Index of each per-band parameter, in creation order.
enum BandParam
{
    used,
    on,
    freq,
    gain,
    q,
    time,
    shape,
    range,
    rangeMs,
    lfoWave,
    lfoRate,
    lfoDepth,
    aux1,
    aux2,
    foldMode,
    parallel,
    smoothFold,
    fb,
    rangeHz
};

// Index of each global parameter in the global table, in creation order.
enum class Global
{
    outGain,
    inGain,
    agc,
    polarity,
    bypassAll,
    clipOn,
    clipMode,
    zeroLat,
    linPhase,
    mix,
    macro1,
    macro2,
    macro3,
    macro4,
    bandsSerial
};

struct ChoiceList
{
    const char* const* labels;
    int size;
};

struct ParamSpec
{
    const char* id;     // band parameters: the name after "b<slot>_"; globals: the full identifier
    const char* name;   // band parameters: the display suffix; globals: the full display name
    Kind kind;
    float start, end, interval, skew; // float parameters only
    float defaultValue;               // plain value; index for choices, 0/1 for booleans
    ChoiceList choices;               // choice parameters only
};

extern const ChoiceList shapeList;
extern const ChoiceList rangeList;
extern const ChoiceList lfoWaveList;
extern const ChoiceList foldModeList;
extern const ChoiceList clipModeList;

extern const std::array<ParamSpec, kNumBandParams> bandParams;
extern const std::array<ParamSpec, kNumGlobalParams> globalParams;

// Shape numbers, fixed everywhere (display, response model, processing, presets).
enum Shape
{
    bell,
    flatBell,
    ripple,
    lowShelf,
    highShelf,
    tilt,
    brownian,
    runawayRes,
    lowCut,
    highCut,
    notch
};

// Fold mode numbers, fixed everywhere.
enum FoldMode
{
    foldTime,
    foldFreqShift,
    foldShep,
    foldFft,
    foldTransient
};
} // namespace varneq::params
