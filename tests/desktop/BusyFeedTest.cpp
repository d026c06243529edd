/*
 * Checks BusyFeed<T>, which runs a reader on another thread and hands each item the reader puts to
 * a taker on the caller's thread. Each test installs a scripted desktop as the current one for its
 * scope. The tests then check the order and thread of every item, that the caller paints while it
 * waits, and that an exception thrown by either the reader or the taker reaches the caller and
 * ends the worker.
 */
#include "platform/desktop/BusyFeed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/scripted/ScriptedDesktop.h"

namespace {

// Installs the scripted desktop for the test's scope and clears the current desktop again on
// destruction, so no later test sees it.
struct CurrentDesktop {
    ScriptedDesktop desktop{ScriptedDesktop::Mode::Lenient};
    CurrentDesktop() { Desktop::SetCurrent(&desktop); }
    ~CurrentDesktop() { Desktop::SetCurrent(nullptr); }
};

struct Item {
    int value = 0;
    // The thread the reader made the item on, compared later with the caller's thread.
    std::thread::id madeOn;
};

TEST(BusyFeed, EveryItemIsTakenInOrderOnTheCallersThreadWhileTheWorkerReads)
{
    // Counts around the size of a batch and of the batches allowed to wait.
    for (const int count : {0, 1, 1023, 1024, 1025, 70'000, 200'000}) {
        SCOPED_TRACE(count);
        CurrentDesktop current;
        std::vector<int> taken;
        bool allMadeElsewhere = true;
        bool allTakenHere = true;
        const std::thread::id caller = std::this_thread::get_id();
        BusyFeed<Item>(
            [count](const std::function<void(Item &&)>& put) {
                for (int i = 0; i < count; ++i)
                    put(Item{i, std::this_thread::get_id()});
            },
            [&](Item& item) {
                taken.push_back(item.value);
                allMadeElsewhere = allMadeElsewhere && item.madeOn != caller;
                allTakenHere = allTakenHere && std::this_thread::get_id() == caller;
            });
        // Every item must arrive exactly once, in the order it was put.
        ASSERT_EQ(taken.size(), static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(taken[static_cast<std::size_t>(i)], i);
        EXPECT_TRUE(allMadeElsewhere);
        EXPECT_TRUE(allTakenHere);
    }
}

TEST(BusyFeed, TheCallerPaintsWhileItWaitsForASlowRead)
{
    CurrentDesktop current;
    int taken = 0;
    BusyFeed<int>(
        [](const std::function<void(int&&)>& put) {
            for (int i = 0; i < 3; ++i) {
                // Each 60 ms pause leaves the caller waiting long enough to paint; the three
                // pauses must yield at least two paints.
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
                put(int{i});
            }
        },
        [&taken](int&) { ++taken; });
    EXPECT_EQ(taken, 3);
    EXPECT_GE(current.desktop.busyPaints.load(), 2);
    EXPECT_EQ(current.desktop.busyPaintThread, std::this_thread::get_id());
}

TEST(BusyFeed, AFailureOnEitherSideReachesTheCallerAndEndsTheWorker)
{
    struct Case {
        const char* name;
        int failingPut;  // the put after which the reader fails; -1: never
        int failingTake; // the item whose taking fails; -1: never
    };
    const Case cases[] = {
        {"reader fails at once", 0, -1},
        {"reader fails after batches", 5000, -1},
        // The reader has far more to hand over than may wait: it must not hang.
        {"taker fails early", -1, 10},
        {"taker fails late", -1, 150'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurrentDesktop current;
        int taken = 0;
        EXPECT_THROW(BusyFeed<int>(
                         [&c](const std::function<void(int&&)>& put) {
                             // 300000 items is more than any count in the first test, so a taker
                             // that fails early leaves the reader with most of its items still to
                             // hand over.
                             for (int i = 0; i < 300'000; ++i) {
                                 if (i == c.failingPut)
                                     throw std::runtime_error("unreadable");
                                 put(int{i});
                             }
                         },
                         [&](int& item) {
                             if (item == c.failingTake)
                                 throw std::runtime_error("out of room");
                             ++taken;
                         }),
                     std::runtime_error);
        if (c.failingPut >= 0) {
            // Failing at put 5000 means items 0 to 4999 were put, and all of them must be taken
            // before the exception arrives.
            EXPECT_EQ(taken, c.failingPut) << "what was read before the failure is taken";
        } else {
            // Item 10 throws before the count rises, so exactly 10 items are counted.
            EXPECT_EQ(taken, c.failingTake);
        }
    }
}

} // namespace
