#pragma once

#include <cstdint>
#include <optional>

#include "app/application.h"

namespace omra_zast {

inline constexpr char single_instance_mutex_name[] =
    "velk_helper{1AEB49BD-1ABD-4EC0-8410-518E32B409AB}";

// The helper's application: brings the process up (working directory, components), drives
// the components once per frame and tears them down at the end.
class App final : public common::Application {
public:
    App(int argc, char** argv);

    void on_frame() override;
    std::optional<std::uint32_t> ms_until_frame_due() override;
    void on_exit_requested() override;
    // Ends the process with status 0; never returns.
    [[noreturn]] void shutdown() override;

private:
    double ms_since_start() const;
    // The reports' common block: version, machine, run and user.
    void hand_identity_to_qos();

    std::int64_t start_time = 0;
};

}  // namespace omra_zast
