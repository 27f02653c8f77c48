/*
 * The calling thread turns into the reporter while a second thread does the work. They share done
 * and asked under one mutex and condition variable, and the cancel as an atomic flag. The observer
 * is called with the mutex released, and the worker is joined before a stored exception is
 * rethrown.
 */
#include "Aside.h"

#include "platform/facts/Failure.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace platform::progress {

void runAside(MoveObserver &observer, const MoveProgress &shown,
              const std::function<void(const std::function<void()> &tick)> &work)
{
    const std::chrono::milliseconds pace = observer.pace();
    const bool inStep = pace.count() <= 0;
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    bool asked = false; // in step: the work waits for this thread to report
    std::atomic<bool> cancelled{false};
    std::exception_ptr failure;
    std::exception_ptr heard; // from the observer

    const std::function<void()> tick = [&] {
        if (inStep) {
            std::unique_lock<std::mutex> held(lock);
            asked = true;
            changed.notify_all();
            // Waiting gives up the mutex so the reporter can answer. It clears asked only after
            // the observer has spoken, so a cancel is seen by the check below within this same
            // tick.
            changed.wait(held, [&] { return !asked; });
        }
        if (cancelled)
            throw facts::Cancelled("The move was cancelled", shown.folder);
    };
    std::thread worker([&] {
        try {
            work(tick);
        } catch (...) {
            // An exception leaving the thread's function would end the program, so it is carried
            // over to the caller.
            failure = std::current_exception();
        }
        const std::lock_guard<std::mutex> held(lock);
        done = true;
        changed.notify_all();
    });

    std::unique_lock<std::mutex> held(lock);
    while (!done) {
        if (inStep)
            changed.wait(held, [&] { return done || asked; });
        else
            changed.wait_for(held, pace, [&] { return done; });
        if (done)
            break;
        held.unlock();
        try {
            if (!cancelled && !observer.progress(shown))
                cancelled = true;
        } catch (...) {
            // The work must still be stopped and waited for before this goes on.
            heard = std::current_exception();
            cancelled = true;
        }
        held.lock();
        // Cleared after a cancel too, otherwise a worker waiting in its tick would never wake and
        // the join would hang.
        asked = false;
        changed.notify_all();
    }
    held.unlock();
    worker.join();
    if (heard != nullptr)
        std::rethrow_exception(heard);
    if (failure != nullptr)
        std::rethrow_exception(failure);
}

} // namespace platform::progress
