// Running work concurrently: one thread started for one piece of work, and a bounded parallel
// map that every parallel caller of the core shares. Both degrade to running on the caller's
// thread when the system has no thread to give.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

namespace quillmar {

// Starts the work on a thread of its own; when no thread can be had, it runs when its result is
// awaited, on the awaiting thread.
template <class Work>
auto startOrRunLater(Work work) -> std::future<decltype(work())> {
    try {
        return std::async(std::launch::async, work);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, std::move(work));
    }
}

// Applies transform to every item with at most `width` running at once (a width below 1 runs
// with width 1), each worker taking the next item as soon as it finishes one. Results keep the
// input order. Blocks the caller until every item is done. A transform that throws stops the
// workers taking new items; the first exception is thrown again on the caller's thread.
template <class Item, class Transform>
auto concurrentMap(const std::vector<Item>& items, int64_t width, Transform transform)
    -> std::vector<std::decay_t<std::invoke_result_t<Transform&, const Item&>>> {
    using Result = std::decay_t<std::invoke_result_t<Transform&, const Item&>>;
    std::vector<std::optional<Result>> slots(items.size());
    if (items.empty()) return {};
    const size_t threads = static_cast<size_t>(std::clamp<int64_t>(width, 1, static_cast<int64_t>(items.size())));
    std::atomic<size_t> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    auto worker = [&] {
        for (size_t index = next++; index < items.size(); index = next++) {
            try {
                slots[index].emplace(transform(items[index]));
            } catch (...) {
                const std::lock_guard guard(failureLock);
                if (!failure) failure = std::current_exception();
                next = items.size();
            }
        }
    };
    if (threads == 1) {
        worker();
    } else {
        std::vector<std::jthread> pool;
        pool.reserve(threads - 1);
        for (size_t i = 1; i < threads; ++i) {
            try {
                pool.emplace_back(worker);
            } catch (const std::system_error&) {
                break;  // no more threads to be had: the ones running (and this one) take every item
            }
        }
        worker();
    }  // every worker has joined here
    if (failure) std::rethrow_exception(failure);
    std::vector<Result> results;
    results.reserve(items.size());
    for (auto& slot : slots) results.push_back(std::move(*slot));
    return results;
}

inline int64_t activeProcessors() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int64_t>(n);
}

}  // namespace quillmar
