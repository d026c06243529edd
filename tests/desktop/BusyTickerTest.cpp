/*
 * Checks BusyTicker: Due answers true only while the ticker runs and only once per ask, however
 * many ticks came since the last ask.
 */
#include "platform/desktop/BusyTicker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {
using std::chrono::milliseconds;

// Asks Due until it answers true or a generous while has passed.
bool DueWithin(BusyTicker& ticker, milliseconds limit)
{
    // Polls every millisecond against a steady clock, so a change to the wall clock can neither
    // cut the wait short nor stretch it.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (ticker.Due())
            return true;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return false;
}

TEST(BusyTicker, TicksOnlyWhileRunningAndOncePerAskHoweverManyCame)
{
    BusyTicker ticker(milliseconds(10), milliseconds(10));
    EXPECT_FALSE(ticker.running());
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_FALSE(ticker.Due()) << "no tick before the start";

    // Two rounds check that a stopped ticker starts again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ticker.Start();
        // A second Start while already running leaves the ticker running.
        ticker.Start();
        EXPECT_TRUE(ticker.running());
        EXPECT_TRUE(DueWithin(ticker, milliseconds(5000)));
        // Many ticks while nobody asked are one tick to the next ask.
        std::this_thread::sleep_for(milliseconds(60));
        // 60 ms holds several 10 ms periods, yet only the first ask afterwards answers true.
        EXPECT_TRUE(ticker.Due());
        EXPECT_FALSE(ticker.Due());
        EXPECT_TRUE(DueWithin(ticker, milliseconds(5000))) << "it keeps ticking";

        ticker.Stop();
        EXPECT_FALSE(ticker.running());
        std::this_thread::sleep_for(milliseconds(40));
        EXPECT_FALSE(ticker.Due()) << "no tick after the stop";
    }
}

} // namespace
