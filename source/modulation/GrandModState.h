#pragma once

#include "ModulationModel.h"

#include <juce_data_structures/juce_data_structures.h>

// The persistent form of the modulation model: the GRANDMOD child of the plug-in state tree.
//
//   child ASSIGN: "lfo" int, "param" string, "depth" double, and only for an auxiliary source
//                 "auxSrc" int and "auxAmt" double
//   "envAtk"k, "envRel"k (double), "envMode"k, "envSC"k (int) for followers k = 0..2
//   "wave"k, "rate"k (double), "sync"k, "smod"k (int), "pts"k (string) and "table"k (64 decimals
//   with 4 places, comma separated) for LFOs k = 0..4
namespace varneq::grandmod
{
extern const juce::Identifier grandModType; // "GRANDMOD"
extern const juce::Identifier assignType;   // "ASSIGN"

// The most rows read from a tree. addGrandAssign cannot build a list this long from real targets;
// the cap only keeps a hostile state from making every control tick scan an endless list.
constexpr int kMaxAssignRows = 8192;

// Writes the model into `grandMod`. The ASSIGN children are replaced through `undoManager` (nullptr:
// not undoable); the source settings are set directly, never through the undo manager.
void write (const ModulationModel& model, juce::ValueTree& grandMod, juce::UndoManager* undoManager);

// Rebuilds the model from `grandMod` (an invalid tree reads as all defaults). Missing or unusable
// properties take their defaults; an LFO table keeps the entries the tree does not supply.
void read (ModulationModel& model, const juce::ValueTree& grandMod);

// The tree a model in its initial state writes after reading `grandMod`: every property written out,
// so that reading the result rebuilds the same model whatever the model held before (an LFO table
// the stored tree lacks comes back as the initial curve, not as the table last read). A preset's
// modulation goes into the state in this form.
juce::ValueTree completeTree (const juce::ValueTree& grandMod);

// `grandMod` as initialising leaves it: no assignments and the LFOs at their initial state (each
// keeps its feel), the followers as they were; written out in full like completeTree.
juce::ValueTree initialisedTree (const juce::ValueTree& grandMod);

// The text form of an LFO table: 64 values with 4 decimal places, joined with ",".
juce::String tableToText (const GrandLfo& lfo);

// Reads up to 64 comma-separated numbers into the table; tokens that are not numbers read as 0,
// values are held to 0..1, entries beyond the last token keep their values. Returns the token count.
int textToTable (const juce::String& text, GrandLfo& lfo);
} // namespace varneq::grandmod
