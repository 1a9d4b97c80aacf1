/*
 * Wraps a platform shared-memory object, taking UTF-16 names and mapping views at any offset.
 * create_or_open converts the name to UTF-8 and records the name and the size. map rounds the
 * offset down to the allocation granularity, maps from there, and keeps each view so that unmap
 * and close can release it by its base and full length. The remove functions pass the same UTF-8
 * name on to the platform's cleanup.
 */
#include "sys/shared_memory.h"

#include <algorithm>

#include "logging/log.h"
#include "text/text_convert.h"

namespace omra_zast::common {

Shared_memory::Shared_memory() : granularity_(platform::allocation_granularity()) {}

Shared_memory::~Shared_memory() {
    close();
}

int Shared_memory::create_or_open(const std::u16string& name,
                                  bool open_existing,
                                  std::uint32_t size) {
    if (mapping_.valid()) {
        return error_already_exists;
    }
    std::string utf8_name;
    to_utf8(name, utf8_name);
    const int error = mapping_.create_or_open(utf8_name, open_existing, size);
    // Someone else's object under our name is never used: the block stays off, as when it
    // cannot be created.
    if (!mapping_.refusal().empty())
        VLOG_FMT(error, "[Shared_memory]create_or_open, {} refused: {}", utf8_name,
                 mapping_.refusal());
    // Kept even when creation failed, so the remove functions act on the last name asked for.
    name_ = name;
    // A failed call leaves size at 0, so size() shows no usable block.
    size_ = error == 0 ? size : 0;
    return error;
}

void* Shared_memory::map(std::uint64_t offset, std::size_t length) {
    // Example: with a granularity of 65536, offset 70000 gives remainder 4464; the view starts at
    // 65536, spans 4464 + length bytes, and the caller gets base + 4464.
    const std::size_t remainder = offset % granularity_;
    const std::size_t view_length = remainder + length;
    void* base = mapping_.map(offset - remainder, view_length);
    if (base == nullptr) {
        return nullptr;
    }
    void* address = static_cast<std::byte*>(base) + remainder;
    views_.push_back({address, base, view_length});
    return address;
}

void Shared_memory::unmap(void* address) {
    const auto view = std::find_if(views_.begin(), views_.end(),
                                   [address](const View& v) { return v.address == address; });
    if (view == views_.end()) {
        return;
    }
    platform::Shm_object::unmap(view->base, view->length);
    // Only the first view with that address is unmapped and forgotten.
    views_.erase(view);
}

void Shared_memory::close() {
    for (const View& view : views_) {
        platform::Shm_object::unmap(view.base, view.length);
    }
    views_.clear();
    mapping_.close();
    size_ = 0;
}

void Shared_memory::remove_name_at_process_end() {
    std::string utf8_name;
    to_utf8(name_, utf8_name);
    platform::remove_shm_object_at_process_end(utf8_name);
}

bool Shared_memory::remove_name_with_last_user() {
    std::string utf8_name;
    to_utf8(name_, utf8_name);
    return mapping_.remove_name_with_last_user(utf8_name);
}

void Shared_memory::remove_blocks_of_ended_processes(std::u16string_view prefix,
                                                     std::u16string_view suffix) {
    std::string utf8_prefix;
    std::string utf8_suffix;
    to_utf8(prefix, utf8_prefix);
    to_utf8(suffix, utf8_suffix);
    const int removed = platform::remove_shm_objects_of_ended_processes(utf8_prefix, utf8_suffix);
    if (removed > 0)
        VLOG_FMT(notice, "[Shared_memory]removed {} block(s) {}<pid>{} of ended processes", removed,
                 utf8_prefix, utf8_suffix);
}

}  // namespace omra_zast::common
