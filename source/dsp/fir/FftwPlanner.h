#pragma once

#include <mutex>

namespace varneq
{
// FFTW's planner is not thread-safe (executing plans is): every plan of the process is made and
// destroyed under this one mutex, off the audio thread in real-time operation.
std::mutex& fftwPlannerMutex();
} // namespace varneq
