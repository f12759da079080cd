// The guarded assignment list: its edits, and a change made from inside a tick on the thread that
// holds the tick lock (which must not wait for itself).

#include "modulation/GrandAssignList.h"

#include "support/AssignRows.h"

#include <gtest/gtest.h>

#include <thread>

using varneq::GrandAssign;
using varneq::test::row;

TEST (GrandAssignList, EditsOutsideTheListAreIgnored)
{
    varneq::TickLock lock;
    varneq::GrandAssignList list (lock);
    list.append (row (0, "mix"));
    list.append (row (1, "outGain"));

    EXPECT_FALSE (list.set (2, row (3, "b0_gain")));
    EXPECT_FALSE (list.remove (5));
    EXPECT_FALSE (list.set (0, row (0, "mix"))); // no change
    EXPECT_TRUE (list.set (1, row (4, "b1_q")));
    EXPECT_TRUE (list.remove (0));
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].param, "b1_q");
}

TEST (GrandAssignList, ChangeFromInsideATickOnTheSameThreadDoesNotWait)
{
    varneq::TickLock lock;
    varneq::GrandAssignList list (lock);

    ASSERT_TRUE (lock.tryEnter());
    EXPECT_TRUE (lock.isHeldByCurrentThread());
    list.append (row (2, "mix")); // would spin forever if the lock were taken again
    list.clear();
    list.append (row (3, "outGain"));
    lock.exit();
    EXPECT_FALSE (lock.isHeldByCurrentThread());
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].source, 3);

    // Another thread does not count as the holder.
    lock.enter();
    bool heldThere = true;
    std::thread ([&] { heldThere = lock.isHeldByCurrentThread(); }).join();
    lock.exit();
    EXPECT_FALSE (heldThere);
}
