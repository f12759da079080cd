#pragma once

#include "modulation/GrandAssign.h"

namespace varneq::test
{
// One modulation assignment row, as the matrix or a stored state would hold it.
inline GrandAssign row (int source, const char* param, float depth = 0.5f, int auxSrc = -1, float auxAmt = 0.0f)
{
    GrandAssign a;
    a.source = source;
    a.param = param;
    a.depth = depth;
    a.auxSrc = auxSrc;
    a.auxAmt = auxAmt;
    return a;
}
} // namespace varneq::test
