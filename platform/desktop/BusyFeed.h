#pragma once
// A long read whose results the dialog takes as they come: the reading runs
// on a worker thread and hands its items over in batches, and the calling
// thread takes them, letting the desktop paint while it waits for more.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/desktop/Desktop.h"

// produce gets a put to call with each item; it must touch no window, control
// or dialog state. take runs on the calling thread, in the order of the puts.
// A failure of either reaches the caller once the worker has ended.
template <typename Item>
void BusyFeed(const std::function<void(const std::function<void(Item&&)>& put)>& produce,
              const std::function<void(Item& item)>& take)
{
    // Enough items a batch that handing one over costs nothing beside them,
    // and few enough batches waiting that the items never pile up in memory.
    constexpr std::size_t kBatchItems = 1024;
    constexpr std::size_t kWaitingBatches = 64;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<Item>> waiting;
    bool produced = false;
    bool abandoned = false;
    std::exception_ptr produceFailure;

    auto worker = [&] {
        std::vector<Item> batch;
        auto handOver = [&] {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return waiting.size() < kWaitingBatches || abandoned; });
            if (!abandoned)
                waiting.push_back(std::move(batch));
            batch = std::vector<Item>();
            lock.unlock();
            changed.notify_all();
        };
        try {
            produce([&](Item&& item) {
                batch.push_back(std::move(item));
                if (batch.size() >= kBatchItems)
                    handOver();
            });
        } catch (...) {
            produceFailure = std::current_exception();
        }
        // What was read before a failure is taken all the same.
        try {
            if (!batch.empty())
                handOver();
        } catch (...) {
            if (!produceFailure)
                produceFailure = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock(mutex);
            produced = true;
        }
        changed.notify_all();
    };
    std::thread thread;
    try {
        thread = std::thread(worker);
    } catch (const std::system_error&) {
        // No thread to be had: the items are taken as they are read.
        produce([&](Item&& item) { take(item); });
        return;
    }

    std::exception_ptr takeFailure;
    std::vector<std::vector<Item>> taken;
    bool finished = false;
    while (!finished && !takeFailure) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return !waiting.empty() || produced; });
            taken.swap(waiting);
            finished = produced && taken.empty();
        }
        changed.notify_all();
        if (taken.empty())
            Desktop::StillBusy();
        try {
            for (std::vector<Item>& batch : taken) {
                for (Item& item : batch)
                    take(item);
            }
        } catch (...) {
            takeFailure = std::current_exception();
        }
        taken.clear();
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        abandoned = true;
    }
    changed.notify_all();
    thread.join();
    if (takeFailure)
        std::rethrow_exception(takeFailure);
    if (produceFailure)
        std::rethrow_exception(produceFailure);
}
