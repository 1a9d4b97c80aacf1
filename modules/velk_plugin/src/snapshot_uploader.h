#pragma once

// Uploads each decorated snapshot to the launcher's picture service, then records it as a
// battle snapshot of the account with the launcher's web service. One upload per step; a
// failed upload goes back to the end of the queue, at most four uploads a snapshot. Main
// thread only: HTTP completions arrive there.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "app/component_registry.h"
#include "helper_ini.h"
#include "http_client/http_res.h"
#include "snapshot_upload_data.h"

namespace omra_zast::mira_plugin {

class snapshot_uploader : public std::enable_shared_from_this<snapshot_uploader> {
public:
    // The login manager whose cookie header authenticates both requests is looked up in
    // `registry` at each request.
    snapshot_uploader(const common::Component_registry& registry, Web_addresses web);

    void add(snapshot_upload_data record);
    void step();
    void UnInit();

    std::size_t queued() const { return queue_.size(); }

private:
    void upload_snapshot(snapshot_upload_data record);
    void on_upload_snapshot_res(const http_util::http_res& response, snapshot_upload_data record);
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
                      const std::string& cookie_header);

    const common::Component_registry& registry_;
    const Web_addresses web_;
    std::deque<snapshot_upload_data> queue_;
    std::int32_t current_upload_task_id_ = 0;
    // The file bytes of each running upload, by task id: the transfer reads them without a
    // copy. The task's callback holds them too, so that they outlive an UnInit or the
    // uploader's end while the transfer still runs.
    std::map<std::int32_t, std::shared_ptr<const std::string>> upload_buffers_;
};

}  // namespace omra_zast::mira_plugin
