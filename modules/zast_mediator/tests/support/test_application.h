#pragma once

#include "app/application.h"

namespace zast_mediator_test {

// The application object the mediator asks to end the run; it only records the request.
class Test_application final : public omra_zast::common::Application {
public:
    Test_application()
        : Application(0,
                      nullptr,
                      {.run_loop = false,
                       .frame_interval_ms = 50,
                       .single_instance = false,
                       .mutex_name = {}}) {}
    void on_frame() override {}
};

}  // namespace zast_mediator_test
