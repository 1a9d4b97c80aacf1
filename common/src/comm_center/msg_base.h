#pragma once

// A message: a record that modules broadcast or hand to services and that pages see as a JSON
// object. A message class lists its JSON fields once, for example:
//
//   class Srv_example : public msg_base {
//   public:
//       Srv_example() { name_ = "Srv_example"; }
//       std::string ticket;
//       std::uint64_t start_time = 0;
//       std::int32_t account_type = 0;
//
//       std::span<const msg_field> fields() const override {
//           static constexpr msg_field list[] = {
//               field<&Srv_example::ticket>("ticket"),
//               field<&Srv_example::start_time>("start_time"),
//               field<&Srv_example::account_type>("account_type"),
//           };
//           return list;
//       }
//   };
//
// A message without fields returns {}; its JSON text is "null".

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "comm_center/json_field.h"

namespace omra_zast::common {

class msg_base;
using msg_field = Json_field<msg_base>;
using msg_ptr = std::shared_ptr<msg_base>;

class msg_base {
public:
    msg_base() = default;
    virtual ~msg_base() = default;

    // Reads every declared field from an object; anything else leaves the fields as they are.
    virtual void from_json(const Json::Value& value);
    // Text that is not JSON leaves the fields as they are.
    virtual void from_string(std::string_view text);
    // The declared fields as compact JSON (members in key order, closing newline) into `out`;
    // returns `out`.
    virtual std::string& to_string(std::string& out) const;
    virtual void to_json(Json::Value& value) const;

    // The JSON fields in declaration order.
    virtual std::span<const msg_field> fields() const = 0;

    // 0 until the message is first broadcast.
    std::uint16_t seq_num_ = 0;
    // The broadcast or service name.
    std::string name_;
    // Broadcast in time slices, so that slow subscribers do not hold up the poster.
    bool async_ = false;
    // Kept alive until each later slice of this message's broadcast has run.
    std::shared_ptr<void> holder_;

protected:
    msg_base(const msg_base&) = default;
    msg_base& operator=(const msg_base&) = default;

    template <auto Member>
    static constexpr msg_field field(const char* key) {
        return json_field<msg_base, Member>(key);
    }
};

}  // namespace omra_zast::common
