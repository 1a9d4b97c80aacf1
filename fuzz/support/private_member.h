#pragma once

// Reaches a private member from a fuzz target without a change to the class: access is not
// checked for the names in an explicit instantiation, so
//
//   namespace velk_fuzz {
//   struct Tag { friend constexpr auto member_of(Tag); };
//   template struct Private_member<&Class::member_, Tag>;
//   }
//
// defines member_of(Tag{}), which returns &Class::member_. The tag declares the function so
// that the call finds it; it lives in this namespace so that both name the same function.

namespace velk_fuzz {

template <auto Member, typename Tag>
struct Private_member {
    friend constexpr auto member_of(Tag) { return Member; }
};

}  // namespace velk_fuzz
