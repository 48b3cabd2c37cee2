/*
 * Runs queued tasks one at a time on the worker thread that the constructor starts. The destructor
 * takes out every task that has not started and joins the worker once the running task returns. It
 * then cancels the rest on the destroying thread.
 */
#include "main/task_queue.hpp"

namespace tavuro::main {

TaskQueue::TaskQueue() : worker_([this] { work(); }) {}

TaskQueue::~TaskQueue() {
    std::deque<Task> left;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        left.swap(tasks_);
    }
    wake_.notify_all();
    worker_.join();
    for (auto& task : left) {
        if (task.cancel) task.cancel();
    }
}

void TaskQueue::push(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            tasks_.push_back(std::move(task));
            // Resetting the moved-from task leaves cancel set only when the queue refused the
            // task, so a push during shutdown is cancelled here rather than lost.
            task = {};
        }
    }
    if (task.cancel) {
        task.cancel();
        return;
    }
    wake_.notify_one();
}

void TaskQueue::work() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (stopping_) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task.run();
    }
}

}  // namespace tavuro::main
