#pragma once

// A throw-away certificate authority for the web-service simulator, made once per test suite
// (its keys take a while to generate) and removed with its folder when the suite ends.

#include "sim_process.h"
#include "support/child_process.h"

namespace velk_test {

class Suite_test_ca {
public:
    Suite_test_ca() : ca_(web_service_sim::testing::make_test_ca(folder_.path())) {}

    const web_service_sim::testing::Test_ca* get() const { return &ca_; }

private:
    Temp_dir folder_;
    web_service_sim::testing::Test_ca ca_;
};

}  // namespace velk_test
