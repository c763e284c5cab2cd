// The meter lock under a capture thread and host threads that query back to
// back: operations never overlap, every capture gets through, and every
// query that made way for a capture comes back.
#include "meter/CMeterLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

namespace {

TEST(MeterLock, CapturesAndQueriesTakeTurnsAndAllGetThrough)
{
    constexpr int kCaptures = 20000;
    constexpr int kQueryThreads = 4;
    constexpr int kQueriesAfterCaptures = 1000;
    CMeterLock lock;
    std::atomic<int> inside{0}, overlaps{0};
    std::atomic<bool> capturesDone{false};
    long captured = 0, queried = 0;  // guarded by the lock
    const auto occupy = [&] {
        if (inside.fetch_add(1) != 0)
            ++overlaps;
        std::this_thread::yield();
        inside.fetch_sub(1);
    };

    auto run = std::async(std::launch::async, [&] {
        std::thread capture([&] {
            for (int k = 0; k < kCaptures; ++k) {
                CCaptureAutoLock guard(&lock);
                occupy();
                ++captured;
            }
            capturesDone.store(true);
        });
        std::vector<std::thread> queries;
        for (int t = 0; t < kQueryThreads; ++t)
            queries.emplace_back([&] {
                for (int after = 0; after < kQueriesAfterCaptures;) {
                    const bool late = capturesDone.load();
                    CMeterAutoLock guard(&lock);
                    occupy();
                    ++queried;
                    after += late;
                }
            });
        capture.join();
        for (auto &query : queries)
            query.join();
    });
    if (run.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        std::fprintf(stderr, "the meter lock did not let every thread through\n");
        std::abort();  // the threads cannot be joined; fail now, not at the test's timeout
    }
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(captured, kCaptures);
    EXPECT_GE(queried, long{kQueryThreads} * kQueriesAfterCaptures);
}

} // namespace
