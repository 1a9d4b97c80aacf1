// The overlay check list as the download server answers it, on any text: the answer comes over
// plain HTTP.

#include <cstddef>
#include <cstdint>
#include <string>

#include "http_client/http_res.h"
#include "snapshot/snapshot_process_handler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const omra_zast::common::Component_registry registry;
    omra_zast::mira_plugin::Snapshot_environment environment;
    environment.registry = &registry;
    const auto handler =
        std::make_shared<omra_zast::mira_plugin::snapshot_process_handler>(environment);

    omra_zast::http_util::http_res answer;
    answer.http_code = 200;
    answer.rsp_data.assign(reinterpret_cast<const char*>(data), size);
    handler->on_md5_check_list_res(answer);
    return 0;
}
