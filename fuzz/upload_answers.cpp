// The snapshot uploader's handlers of the web service's answers, on any body: the picture
// upload's answer (single quotes turned double, its error code and picture address) and the
// battle-snapshot record's answer. No login manager is registered, so an answer that asks
// for the next request ends at the lookup instead of on the network.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "app/component_registry.h"
#include "http_client/http_res.h"
#include "snapshot_uploader.h"
#include "support/private_member.h"

// The handlers are the uploader's own; the fuzzer calls them without a transfer behind them.
namespace velk_fuzz {

using omra_zast::mira_plugin::snapshot_uploader;

struct Upload_handler_of {
    friend constexpr auto member_of(Upload_handler_of);
};
struct Record_handler_of {
    friend constexpr auto member_of(Record_handler_of);
};
template struct Private_member<&snapshot_uploader::on_upload_snapshot_res, Upload_handler_of>;
template struct Private_member<&snapshot_uploader::on_save_snapshot_info_res, Record_handler_of>;

}  // namespace velk_fuzz

namespace {

using omra_zast::mira_plugin::snapshot_upload_data;
using omra_zast::mira_plugin::snapshot_uploader;

const omra_zast::common::Component_registry no_components;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The handlers echo every answer on standard output.
    return std::freopen("/dev/null", "w", stdout) != nullptr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto uploader = std::make_shared<snapshot_uploader>(
        no_components, omra_zast::mira_plugin::Web_addresses{"https://127.0.0.1:9", "https://s/"});
    omra_zast::http_util::http_res answer;
    answer.http_code = 200;
    answer.rsp_data.assign(reinterpret_cast<const char*>(data), size);
    snapshot_upload_data record;
    record.file_name = "shot.jpg";
    record.type = 4;

    ((*uploader).*member_of(velk_fuzz::Upload_handler_of{}))(answer, record);
    ((*uploader).*member_of(velk_fuzz::Record_handler_of{}))(answer, record, "https://img/", 0);
    return 0;
}
