#pragma once

#include "PluginProcessor.h"
#include "editor/bands/Selection.h"

// Deletes the selected bands as one undo step: each is taken out of use together with its modulation
// (VarnEQProcessor::removeBand), so undo brings bands and modulation back together, and the selection
// is cleared. The Delete key, wherever the focus is in the editor, and the band panel's delete button
// both come here. Message thread only.
void deleteSelectedBands (VarnEQProcessor&, SelectionModel&);
