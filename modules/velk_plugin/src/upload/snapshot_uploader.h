#pragma once

// Uploads each decorated snapshot to the launcher's picture service, then records it as a
// battle snapshot of the account with the launcher's web service. One upload at a time: a
// step starts the next only once the last one's answer has come, or once it has waited too
// long for one. A failed upload goes back to the end of the queue, at most four uploads a
// snapshot. Main thread only: HTTP completions arrive there.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/component_registry.h"
#include "http_client/http_res.h"
#include "settings/helper_ini.h"
#include "snapshot/snapshot_queue.h"
#include "upload/snapshot_upload_data.h"

namespace omra_zast::mira_plugin {

class snapshot_uploader : public std::enable_shared_from_this<snapshot_uploader> {
public:
    // The login manager whose cookie header authenticates both requests is looked up in
    // `registry` at each request.
    snapshot_uploader(const common::Component_registry& registry, Web_addresses web);

    // At most this many snapshots wait; beyond, the oldest waiting one is dropped.
    static constexpr std::size_t most_waiting = 16;
    // An upload unanswered this long after its start counts as failed, so that a lost answer
    // cannot hold the others back for ever. Well beyond the transfer's own 10-second limit,
    // which a slow service meets first: the HTTP client's one worker may have other requests
    // to finish before it.
    static constexpr double answer_wait_ms = 30000;

    void add(snapshot_upload_data record);
    // `now`: milliseconds on the plugin's tick clock.
    void step(double now);
    void UnInit();

    std::size_t queued() const { return queue_.size(); }
    bool has_work() const { return !queue_.empty() || in_flight_; }

private:
    struct Upload_in_flight {
        // Carried by the answer's callback, which is matched to the upload by it.
        std::uint64_t serial = 0;
        double started = 0;
        snapshot_upload_data record;
    };

    void enqueue(snapshot_upload_data record);
    void give_up_unanswered(double now);
    void upload_snapshot(snapshot_upload_data record, double now);
    void on_upload_snapshot_res(const http_util::http_res& response, std::uint64_t serial);
    void save_snapshot_info(const snapshot_upload_data& record,
                            const std::string& picture_url,
                            int attempt);
    void on_save_snapshot_info_res(const http_util::http_res& response,
                                   const snapshot_upload_data& record,
                                   const std::string& picture_url,
                                   int attempt);
    void retry(snapshot_upload_data record);
    void start_upload(const snapshot_upload_data& record,
                      std::shared_ptr<const std::string> content,
                      const std::string& cookie_header,
                      double now);

    const common::Component_registry& registry_;
    const Web_addresses web_;
    Snapshot_queue<snapshot_upload_data> queue_{most_waiting};
    std::optional<Upload_in_flight> in_flight_;
    std::uint64_t last_serial_ = 0;
};

}  // namespace omra_zast::mira_plugin
