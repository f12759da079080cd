#pragma once

namespace varneq
{
// One band's snapshot: its parameters, their modulated values and what the engine derives from them.
// Every editor panel, the control tick and the FIR kernel check read bands through this record, and
// toBand (BandResponse.h) turns it into a response record. Plain data, copied by value.
struct BandView
{
    bool used = false;
    bool on = false;
    float freq = 0.0f;          // Hz, as set
    float gain = 0.0f;          // dB
    float q = 0.0f;
    float time = 0.0f;          // the fold amount as set
    float effectiveTime = 0.0f; // the fold time the engine uses
    float requestedTime = 0.0f; // after modulation and clamping, before the early-fold restriction
    float range = 0.0f;         // fold range limit R (unit by fold mode)
    int shape = 0;
    int rangeIndex = 0;
    int lfoWave = 0;
    float lfoRate = 0.0f;
    float lfoDepth = 0.0f;
    float aux1 = 0.0f;
    float aux2 = 0.0f;
    int foldMode = 0;
    bool parallel = false;
    bool smoothFold = false;
    float fb = 0.0f;
    int fftSize = 0;            // fold mode FFT only; otherwise as the caller initialised it
    float freqMod = 0.0f;
    float gainMod = 0.0f;
    float qMod = 0.0f;
    float aux1Mod = 0.0f;
    float aux2Mod = 0.0f;
    float displayFreq = 0.0f;   // where the band is drawn (Brownian bands wander)
    float runawayLevel = 0.0f;  // last level published by a Runaway Res slot, 0..1
    bool earlyBlocked = false;  // asks to fold earlier than the routing or zero latency allow
};
} // namespace varneq
