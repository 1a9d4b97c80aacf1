/*
 * Keeps bytes_ equal to the total size of the queued messages: push adds a message's size as it
 * queues it, in front when urgent, and take_front subtracts the sizes of those it moves out.
 */
#include "pipe/outbox.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace base {

bool Outbox::push(std::string message, bool urgent) {
    // Written as max_bytes - bytes_ so that no sum can overflow; bytes_ never passes max_bytes, so
    // this subtraction never wraps.
    if (messages_.size() >= max_messages || message.size() > max_bytes - bytes_) {
        return false;
    }
    bytes_ += message.size();
    if (urgent) {
        messages_.push_front(std::move(message));
    } else {
        messages_.push_back(std::move(message));
    }
    return true;
}

std::vector<std::string> Outbox::take_front(std::size_t count) {
    const auto end = messages_.begin() + static_cast<std::ptrdiff_t>(std::min(count, size()));
    std::vector<std::string> taken(std::make_move_iterator(messages_.begin()),
                                   std::make_move_iterator(end));
    messages_.erase(messages_.begin(), end);
    for (const std::string& message : taken) {
        bytes_ -= message.size();
    }
    return taken;
}

}  // namespace base
