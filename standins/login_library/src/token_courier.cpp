/*
 * The jthread runs run() until its stop is requested. send appends to the queue and wakes the
 * thread, which waits for the front entry's due time and then delivers it with the lock released.
 */
#include "token_courier.h"

#include <utility>

namespace lmlogin {

Token_courier::Token_courier(Deliver deliver)
    : deliver_(std::move(deliver)), thread_([this](std::stop_token stop) { run(stop); }) {}

void Token_courier::send(Token_delivery delivery) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(delivery));
    }
    changed_.notify_one();
}

void Token_courier::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (changed_.wait(lock, stop, [this] { return !queue_.empty(); })) {
        // Later deliveries queue behind the first, so it is the one whose time comes next.
        const auto due = queue_.front().due;
        // The predicate is always false, so a wake from send cannot end the wait early; only the
        // due time or a stop can.
        changed_.wait_until(lock, stop, due, [] { return false; });
        if (stop.stop_requested())
            return;
        const Token_delivery delivery = std::move(queue_.front());
        queue_.pop_front();
        // Unlocking here lets send queue more deliveries while the handlers run.
        lock.unlock();
        deliver_(delivery);
        lock.lock();
    }
}

}  // namespace lmlogin
