#include "GrandAssignList.h"

namespace varneq
{
void GrandAssignList::replaceAll (std::vector<GrandAssign> newList)
{
    // Targets are resolved here, once per change, so nothing compares strings per tick.
    for (auto& row : newList)
        row.target = ModTarget::resolve (row.param);

    if (tickLock.isHeldByCurrentThread())
        list.swap (newList);
    else
    {
        const TickLock::ScopedLockType lock (tickLock);
        list.swap (newList);
    }
    // newList now holds the previous rows and is freed here, outside the lock.
}

void GrandAssignList::append (const GrandAssign& assign)
{
    edit ([&] (std::vector<GrandAssign>& rows) { rows.push_back (assign); });
}

bool GrandAssignList::set (size_t index, const GrandAssign& assign)
{
    if (index >= list.size() || list[index] == assign)
        return false;
    edit ([&] (std::vector<GrandAssign>& rows) { rows[index] = assign; });
    return true;
}

bool GrandAssignList::remove (size_t index)
{
    if (index >= list.size())
        return false;
    edit ([&] (std::vector<GrandAssign>& rows) { rows.erase (rows.begin() + (std::ptrdiff_t) index); });
    return true;
}
} // namespace varneq
