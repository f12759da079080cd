/*
 * Hands out one process-wide mutex that guards every FFTW plan creation and destruction.
 */
#include "dsp/fir/FftwPlanner.h"

namespace varneq
{
std::mutex& fftwPlannerMutex()
{
    // Built once, thread-safely, on the first call.
    static std::mutex mutex;
    return mutex;
}
} // namespace varneq
