/*
 * Checks WorkerPool's thread handling. Threads start only when tasks arrive, never exceed the
 * limit given to the constructor, and are reused once free. Destruction waits for a running task,
 * and a task that throws leaves the pool able to run later tasks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "worker_pool.h"

TEST(WorkerPool, StartsNoThreadBeforeATaskIsHandedOver)
{
    WorkerPool pool(3);
    EXPECT_EQ(pool.started_threads(), 0u);
    std::atomic<bool> ran{false};
    pool.submit([&] { ran = true; });
    // wait_until_idle is needed before reading ran, since the task runs on another thread.
    pool.wait_until_idle();
    EXPECT_TRUE(ran);
    EXPECT_EQ(pool.started_threads(), 1u);
}

TEST(WorkerPool, NeverStartsMoreThanItsLimitAndReusesFreeThreads)
{
    WorkerPool pool(3);
    std::mutex mutex;
    std::condition_variable release;
    bool released = false;
    std::atomic<int> running{0};
    for (int i = 0; i < 5; ++i) {
        pool.submit([&] {
            ++running;
            std::unique_lock lock(mutex);
            release.wait(lock, [&] { return released; });
        });
    }
    // Once three tasks are blocked in their wait, every thread is busy and the other two tasks can
    // only queue, so the count must be exactly three here.
    while (running < 3)
        std::this_thread::yield();
    EXPECT_EQ(pool.started_threads(), 3u);
    {
        // released is set under the mutex before notify_all, so a task checking the predicate
        // cannot miss the wake-up and block forever.
        std::lock_guard lock(mutex);
        released = true;
    }
    release.notify_all();
    pool.wait_until_idle();
    EXPECT_EQ(running, 5);
    EXPECT_EQ(pool.started_threads(), 3u);
}

TEST(WorkerPool, DestructionWaitsForTheRunningTask)
{
    std::atomic<bool> finished{false};
    {
        WorkerPool pool(3);
        pool.submit([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            finished = true;
        });
    }
    // finished is read after the pool's scope ends, so it is true only if the destructor waited
    // out the 200 ms task.
    EXPECT_TRUE(finished);
}

TEST(WorkerPool, ATaskThatThrowsDoesNotStopThePool)
{
    WorkerPool pool(1);
    pool.submit([] { throw std::runtime_error("task failed"); });
    std::atomic<bool> ran{false};
    // With a limit of one, this task can run only on the thread the first task threw on.
    pool.submit([&] { ran = true; });
    pool.wait_until_idle();
    EXPECT_TRUE(ran);
}
