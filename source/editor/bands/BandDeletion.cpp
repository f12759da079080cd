/*
 * Opens an undo step, removes every selected band, opens the next step, then clears the selection.
 */
#include "editor/bands/BandDeletion.h"

void deleteSelectedBands (VarnEQProcessor& processor, SelectionModel& selection)
{
    processor.beginUndoStep();
    for (int b = 0; b < VarnEQProcessor::kNumBands; ++b)
        if (selection.isSelected (b))
            processor.removeBand (b);
    processor.beginUndoStep();
    selection.clear();
}
