#pragma once

namespace omra_zast {

// What other components register with the game plugin to follow the game's messages; the
// game link keeps them and calls nothing on them.
class IPacket_handler {
public:
    virtual ~IPacket_handler() = default;
};

}  // namespace omra_zast
