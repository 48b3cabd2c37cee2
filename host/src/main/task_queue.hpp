#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tavuro::main {

// One worker thread that runs tasks in the order they were queued, away
// from the window thread. A task that has not started when the queue is
// destroyed is cancelled instead of run, so shutting down never waits for
// more than the task under way.
class TaskQueue {
public:
    struct Task {
        std::function<void()> run;
        std::function<void()> cancel;
    };

    TaskQueue();
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    void push(Task task);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace tavuro::main
