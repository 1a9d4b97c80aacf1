#pragma once

#include <atomic>
#include <optional>

#include "sim_config.h"
#include "sim_exchange.h"

namespace web_service_sim {

inline constexpr char picture_url_base[] = "https://img.lumora.example/";

// The routes of the helper's snapshots: the picture upload (stored under the upload folder
// by its file name, answered with the picture's address), the battle-snapshot record and
// the overlay check list. Called from every connection's thread at once.
class Snapshot_routes {
public:
    explicit Snapshot_routes(const Sim_config& config);

    // Nothing when the request is none of these routes.
    std::optional<Sim_response> answer(const Sim_request& request);

private:
    Sim_response answer_upload(const Sim_request& request);
    Sim_response answer_record();
    Sim_response answer_check_list() const;

    Upload_answer upload_;
    Snapshot_record_answer record_;
    std::filesystem::path upload_dir_;
    std::filesystem::path md5_check_list_;
    std::atomic<int> uploads_seen_{0};
    std::atomic<int> records_seen_{0};
};

}  // namespace web_service_sim
