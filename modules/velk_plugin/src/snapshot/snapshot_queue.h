#pragma once

// The waiting lines of the snapshot work: first in, first out, and never longer than a fixed
// number of entries, so that a game announcing without end cannot swell the helper. When the
// line is full the oldest waiting entry makes room: of a player's screenshots, the newest
// matter most.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace omra_zast::mira_plugin {

template <typename Entry>
class Snapshot_queue {
public:
    explicit Snapshot_queue(std::size_t capacity) : capacity_(capacity) {}

    // The entry that made room, when one had to.
    std::optional<Entry> push(Entry entry) {
        std::optional<Entry> dropped;
        if (entries_.size() >= capacity_) {
            dropped = std::move(entries_.front());
            entries_.pop_front();
            ++dropped_count_;
        }
        entries_.push_back(std::move(entry));
        return dropped;
    }

    std::optional<Entry> pop() {
        if (entries_.empty())
            return std::nullopt;
        Entry first = std::move(entries_.front());
        entries_.pop_front();
        return first;
    }

    void clear() { entries_.clear(); }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    std::size_t capacity() const { return capacity_; }
    // Since the queue was made.
    std::uint64_t dropped_count() const { return dropped_count_; }

private:
    std::size_t capacity_;
    std::deque<Entry> entries_;
    std::uint64_t dropped_count_ = 0;
};

// Whether the drop numbered `count` deserves a log line: the first, then each power of two, so
// that a flood of announcements does not flood the log as well.
inline bool drop_worth_logging(std::uint64_t count) {
    return count != 0 && (count & (count - 1)) == 0;
}

}  // namespace omra_zast::mira_plugin
