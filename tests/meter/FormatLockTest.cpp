// The format lock under readers back to back and a change of type now and
// then: a change has no reader inside, a reader no change, and the changes
// get their turn while the readers never pause.
#include "meter/core/CFormatLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace {

TEST(FormatLock, AChangeHasTheLockAloneAndIsNotKeptOutByReaders)
{
    constexpr unsigned kReaders = 6;
    constexpr int kChanges = 2000;
    // Readers stop here at the latest: a change that has not finished its
    // turns by then was kept out.
    constexpr uint64_t kMaxReads = 20000000;
    CFormatLock lock;
    std::atomic<int> readersInside{0}, changesInside{0};
    std::atomic<bool> changesDone{false};
    std::atomic<uint64_t> faults{0}, readsAfterChanges{0}, sink{0};
    uint64_t guarded = 0;  // written by changes, read by readers

    std::vector<std::thread> readers;
    for (unsigned r = 0; r < kReaders; ++r)
        readers.emplace_back([&] {
            uint64_t reads = 0, seen = 0;
            for (; reads < kMaxReads && !changesDone.load(std::memory_order_relaxed); ++reads) {
                std::shared_lock<CFormatLock> shared(lock);
                readersInside.fetch_add(1);
                if (changesInside.load() != 0)
                    faults.fetch_add(1);
                seen += guarded;
                readersInside.fetch_sub(1);
            }
            if (reads == kMaxReads)
                readsAfterChanges.fetch_add(1);
            sink.fetch_add(seen);
        });
    std::thread changer([&] {
        for (int c = 0; c < kChanges; ++c) {
            std::unique_lock<CFormatLock> alone(lock);
            changesInside.fetch_add(1);
            if (readersInside.load() != 0)
                faults.fetch_add(1);
            ++guarded;
            changesInside.fetch_sub(1);
        }
        changesDone.store(true);
    });
    changer.join();
    for (auto &reader : readers)
        reader.join();
    EXPECT_EQ(faults.load(), 0u);
    EXPECT_EQ(readsAfterChanges.load(), 0u) << "readers kept the changes out";
    EXPECT_EQ(guarded, uint64_t{kChanges});
}

} // namespace
