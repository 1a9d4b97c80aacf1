#pragma once

// The messages waiting to be written on one connection of a pipe, in writing order, within a
// bound: a peer that reads nothing fills it instead of making the helper grow.

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace base {

class Outbox {
public:
    // Far beyond what a peer that reads leaves waiting (the socket itself holds a few hundred
    // records, and a burst of the owner's may run ahead of the socket by some thousands), and
    // small beside the helper's memory: 128 messages of the largest size, or 65536 small ones
    // in a few MB.
    static constexpr std::size_t max_messages = 65536;
    static constexpr std::size_t max_bytes = 16 * 1024 * 1024;

    bool empty() const { return messages_.empty(); }
    std::size_t size() const { return messages_.size(); }
    std::size_t bytes() const { return bytes_; }

    // In front of the others when urgent. False, with nothing queued, when the message would
    // take the outbox past either bound.
    bool push(std::string message, bool urgent);
    // Up to `count` messages from the front.
    std::vector<std::string> take_front(std::size_t count);

private:
    std::deque<std::string> messages_;
    std::size_t bytes_ = 0;
};

}  // namespace base
