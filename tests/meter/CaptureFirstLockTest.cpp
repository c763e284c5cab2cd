// The meter lock's rule on a section that goes to the queries first, though
// the capture waited for it before them: a critical section may do just
// that, since it need not hand itself to its longest waiter. The capture
// must still go first, and every query that made way must come back.
#include "meter/core/CCaptureFirstLock.h"

#include "CScriptedSection.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(CaptureFirstLock, AWaitingCaptureGoesBeforeTheQueriesTheSectionPicksFirst)
{
    CScriptedSection section;
    CCaptureFirstLock<CScriptedSection &> lock(section);
    std::vector<std::string> order;  // guarded by the lock

    std::thread capture([&] {
        CScriptedSection::ActAs("capture");
        lock.LockForCapture();
        order.push_back("capture");
        lock.UnlockAfterCapture();
        section.Done();
    });
    section.AwaitWaiting("capture");
    const auto query = [&](const char *name) {
        return std::thread([&lock, &section, &order, name] {
            CScriptedSection::ActAs(name);
            lock.Lock();
            order.push_back(name);
            lock.Unlock();
            section.Done();
        });
    };
    std::thread first = query("query 1");
    section.AwaitWaiting("query 1");
    std::thread second = query("query 2");
    section.AwaitWaiting("query 2");

    section.Grant("query 1");
    section.Grant("query 2");
    section.Grant("capture");
    section.GrantUntilDone(3);
    capture.join();
    first.join();
    second.join();

    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order.front(), "capture");
    EXPECT_EQ(std::set<std::string>(order.begin() + 1, order.end()),
              (std::set<std::string>{"query 1", "query 2"}));
}

} // namespace
