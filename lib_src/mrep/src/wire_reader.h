#pragma once

// Reads fields in the mrep network encoding from untrusted bytes. Nothing is read past the
// bytes given; the first broken rule stops every later read and leaves the reader failed.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "bytes/byte_order.h"
#include "mrep/qos_cs.h"

namespace mrep {

class Wire_reader {
public:
    Wire_reader(std::span<const std::uint8_t> in, std::int32_t version)
        : in_(in), version_(version) {}

    bool ok() const { return ok_; }
    bool at_end() const { return position_ == in_.size(); }
    bool has(std::int32_t since) const { return since <= version_; }
    void fail() { ok_ = false; }

    template <std::integral Word>
    void integer(Word& value) {
        if (const std::uint8_t* at = take(sizeof(Word)))
            value = omra_zast::common::load_be<Word>(at);
    }

    // The length counts the NUL: at least 1, at most the capacity, and the last byte is NUL.
    template <std::size_t N>
    void text(Text<N>& field) {
        std::uint32_t length = 0;
        integer(length);
        if (!ok_ || length < 1 || length > N)
            return fail();
        const std::uint8_t* at = take(length);
        if (at == nullptr || at[length - 1] != 0)
            return fail();
        field.fill('\0');
        std::memcpy(field.data(), at, length);
    }

    // Reads the first `count` elements; the count was read before and is checked here.
    template <std::integral Count, typename Array, typename Element_reader>
    void counted(Count count, Array& array, Element_reader&& read_element) {
        if (count < 0 || static_cast<std::size_t>(count) > array.size())
            return fail();
        for (std::size_t i = 0; i < static_cast<std::size_t>(count) && ok_; ++i)
            read_element(array[i]);
    }

private:
    const std::uint8_t* take(std::size_t size) {
        if (!ok_ || in_.size() - position_ < size) {
            fail();
            return nullptr;
        }
        const std::uint8_t* at = in_.data() + position_;
        position_ += size;
        return at;
    }

    std::span<const std::uint8_t> in_;
    std::int32_t version_;
    std::size_t position_ = 0;
    bool ok_ = true;
};

}  // namespace mrep
