/*
 * Checks Desktop::BusyWith: the work runs on another thread while the caller paints on its own
 * thread, and the work's result or exception comes back to the caller.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/scripted/ScriptedDesktop.h"

namespace {

struct CurrentDesktop {
    ScriptedDesktop desktop { ScriptedDesktop::Mode::Lenient };
    CurrentDesktop() { Desktop::SetCurrent(&desktop); }
    ~CurrentDesktop() { Desktop::SetCurrent(nullptr); }
};

TEST(BusyWith, TheCallerPaintsWhileTheWorkRunsElsewhereAndGetsItsResult)
{
    CurrentDesktop current;
    std::thread::id workedOn;
    const int result = Desktop::BusyWith([&workedOn] {
        workedOn = std::this_thread::get_id();
        // 150 ms of work gives the caller time for at least one paint.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return 42;
    });
    EXPECT_EQ(result, 42);
    EXPECT_GE(current.desktop.busyPaints.load(), 1);
    EXPECT_EQ(current.desktop.busyPaintThread, std::this_thread::get_id());
    EXPECT_NE(workedOn, std::this_thread::get_id());
}

TEST(BusyWith, AFailureOfTheWorkReachesTheCaller)
{
    CurrentDesktop current;
    EXPECT_THROW(Desktop::BusyWith([]() -> int { throw std::runtime_error("out of room"); }), std::runtime_error);
}

} // namespace
