/*
 * Threads start lazily in submit and wait on work_ready_. Each takes the front task, runs it with
 * the lock released, and notifies idle_ once the queue is empty and nothing runs. Both
 * wait_until_idle and the destructor wait on that condition.
 */
#include "worker_pool.h"

#include "logging.h"
#include "startup_trace.h"

WorkerPool::WorkerPool(std::size_t max_threads) : max_threads_(max_threads) {}

WorkerPool::~WorkerPool()
{
    {
        std::unique_lock lock(mutex_);
        // All work drains before stopping_ is set, so no queued task is dropped.
        idle_.wait(lock, [this] { return queue_.empty() && running_tasks_ == 0; });
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void WorkerPool::submit(std::function<void()> task)
{
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    // A thread is added only when none is waiting and the limit allows it; with a limit of 1, a
    // second submit just notifies the one thread.
    if (free_threads_ == 0 && threads_.size() < max_threads_)
        threads_.emplace_back(&WorkerPool::run_worker, this);
    else
        work_ready_.notify_one();
}

void WorkerPool::wait_until_idle()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && running_tasks_ == 0; });
}

std::size_t WorkerPool::started_threads() const
{
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void WorkerPool::run_worker()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        ++free_threads_;
        work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --free_threads_;
        // The queue can be empty here only when stopping_ is set.
        if (queue_.empty())
            return;  // stopping
        std::function<void()> task = std::move(queue_.front());
        queue_.pop_front();
        ++running_tasks_;
        lock.unlock();
        startup_mark("worker: task begins");
        try {
            task();
        } catch (...) {
            log_current_exception();
        }
        startup_mark("worker: task ends");
        lock.lock();
        --running_tasks_;
        if (queue_.empty() && running_tasks_ == 0)
            idle_.notify_all();
    }
}
