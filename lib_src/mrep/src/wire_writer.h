#pragma once

// Writes fields in the mrep network encoding into a fixed buffer. The first broken rule or
// overflow stops every later write and leaves the writer failed.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "bytes/byte_order.h"
#include "mrep/qos_cs.h"

namespace mrep {

class Wire_writer {
public:
    Wire_writer(std::span<std::uint8_t> out, std::int32_t version) : out_(out), version_(version) {}

    bool ok() const { return ok_; }
    std::size_t position() const { return position_; }
    // Whether a field introduced at `since` is part of the version written.
    bool has(std::int32_t since) const { return since <= version_; }
    void fail() { ok_ = false; }

    template <std::integral Word>
    void integer(Word value) {
        if (std::byte* at = reserve(sizeof(Word)))
            omra_zast::common::store_be(at, value);
    }

    // A string has no room for its NUL when the NUL is not inside its capacity.
    template <std::size_t N>
    void text(const Text<N>& field) {
        const void* nul = std::memchr(field.data(), '\0', N);
        if (nul == nullptr)
            return fail();
        const auto length =
            static_cast<std::size_t>(static_cast<const char*>(nul) - field.data()) + 1;
        integer(static_cast<std::uint32_t>(length));
        if (std::byte* at = reserve(length))
            std::memcpy(at, field.data(), length);
    }

    // Writes the first `count` elements; a count outside the capacity fails.
    template <std::integral Count, typename Array, typename Element_writer>
    void counted(Count count, const Array& array, Element_writer&& write_element) {
        if (count < 0 || static_cast<std::size_t>(count) > array.size())
            return fail();
        for (std::size_t i = 0; i < static_cast<std::size_t>(count) && ok_; ++i)
            write_element(array[i]);
    }

private:
    std::byte* reserve(std::size_t size) {
        if (!ok_ || out_.size() - position_ < size) {
            fail();
            return nullptr;
        }
        auto* at = reinterpret_cast<std::byte*>(out_.data() + position_);
        position_ += size;
        return at;
    }

    std::span<std::uint8_t> out_;
    std::int32_t version_;
    std::size_t position_ = 0;
    bool ok_ = true;
};

}  // namespace mrep
