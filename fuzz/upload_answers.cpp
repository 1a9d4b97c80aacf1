// The readers of the web service's answers to the snapshot uploader's two requests, on any
// body: the picture upload's answer (with its single quotes standing for double quotes, as the
// uploader turns them) and the battle-snapshot record's answer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "http_client/http_res.h"
#include "upload/snapshot_upload_answers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The record answer's reader echoes what it reads.
    return std::freopen("/dev/null", "w", stdout) != nullptr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string body(reinterpret_cast<const char*>(data), size);
    omra_zast::http_util::http_res answer;
    answer.http_code = 200;
    answer.rsp_data = body;
    omra_zast::mira_plugin::read_record_answer(answer);

    std::replace(body.begin(), body.end(), '\'', '"');
    omra_zast::mira_plugin::read_upload_answer(body);
    return 0;
}
