#pragma once
// A small pool of worker threads. A thread is started only when a task is
// handed over and no started thread is free, up to the pool's limit.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
public:
    explicit WorkerPool(std::size_t max_threads);
    ~WorkerPool();  // waits for every task, then ends the threads

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues a task. A task must not throw; one that does is logged and dropped.
    void submit(std::function<void()> task);

    // Returns once no task is queued or running.
    void wait_until_idle();

    std::size_t started_threads() const;

private:
    void run_worker();

    const std::size_t max_threads_;
    mutable std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t free_threads_ = 0;
    std::size_t running_tasks_ = 0;
    bool stopping_ = false;
};
