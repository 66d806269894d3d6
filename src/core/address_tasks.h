// An address's collection as a resumable unit.
//
// A run collects an address by fetching pages and waiting between them. Written as a
// coroutine, the collection suspends wherever it would wait (for a page, for the time
// between pages, before a retry) and says on its Lane what it waits for; one loop on the
// window thread resumes it when that is over. One such loop can keep several addresses
// going at once, each with its own web client, while the code of one address still reads
// from top to bottom as a single run of it always did.
#pragma once

#include <chrono>
#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

#include "text/text.h"
#include "web/web_client.h"

namespace lilan {

// Where an address in flight stands.
struct Lane {
    enum class Waiting { Nothing, Page, Time };

    WebClient* web = nullptr; // this address's own client
    Waiting waiting = Waiting::Nothing;
    std::chrono::steady_clock::time_point until{}; // Time: when the wait is over
    const bool* stop = nullptr;                    // Time: a flag that ends the wait early
    std::coroutine_handle<> suspended;             // resumed when the wait is over

    // Whether what the address waits for is over; a page's visit is moved on meanwhile.
    bool ready(std::chrono::steady_clock::time_point now) const {
        switch (waiting) {
        case Waiting::Page: return web->advance();
        case Waiting::Time: return now >= until || (stop && *stop);
        case Waiting::Nothing: return false;
        }
        return false;
    }
};

// co_await: the result of the visit the lane's client has begun (at once when it has
// already ended).
struct PageArrival {
    Lane& lane;
    bool await_ready() const { return !lane.web->busy(); }
    void await_suspend(std::coroutine_handle<> caller) {
        lane.waiting = Lane::Waiting::Page;
        lane.suspended = caller;
    }
    Text await_resume() {
        lane.waiting = Lane::Waiting::Nothing;
        return lane.web->finish();
    }
};

// co_await: `length` passes (nothing at all when it is not positive); a set `stop` flag ends
// it early, as it ends a wait before a retry.
struct TimePassing {
    Lane& lane;
    std::chrono::milliseconds length;
    const bool* stop = nullptr;
    bool await_ready() const { return length.count() <= 0 || (stop && *stop); }
    void await_suspend(std::coroutine_handle<> caller) {
        lane.waiting = Lane::Waiting::Time;
        lane.until = std::chrono::steady_clock::now() + length;
        lane.stop = stop;
        lane.suspended = caller;
    }
    void await_resume() { lane.waiting = Lane::Waiting::Nothing; }
};

// A coroutine giving a T. Awaited by another coroutine, it runs until it ends and then
// hands control straight back to its caller; at the top, start() runs it until its first
// wait and the driving loop resumes it through its lane.
template <typename T> class Task {
public:
    struct promise_type {
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> caller;

        Task get_return_object() { return Task(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct Return {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> self) noexcept {
                const auto caller = self.promise().caller;
                return caller ? caller : std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        Return final_suspend() noexcept { return {}; }
        void return_value(T v) { value = std::move(v); }
        void unhandled_exception() { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    Task& operator=(Task&&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) {
        handle_.promise().caller = caller;
        return handle_;
    }
    T await_resume() { return result(); }

    // Runs a top-level task until its first wait (or its end).
    void start() { handle_.resume(); }
    bool done() const { return handle_.done(); }
    // The value of a task that has ended; what it threw is thrown again.
    T result() {
        if (handle_.promise().error) std::rethrow_exception(handle_.promise().error);
        return std::move(*handle_.promise().value);
    }

private:
    explicit Task(Handle handle) : handle_(handle) {}
    Handle handle_;
};

} // namespace lilan
