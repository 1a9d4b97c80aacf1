#pragma once

// Takes the screenshots the game announces one at a time, at most one every 3000 ms: checks
// that the file is the one announced, decorates it with the overlays and labels, saves it as
// a JPEG in the "snapshot" folder and hands it to the uploader. Main thread only.

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/component_registry.h"
#include "helper_ini.h"
#include "http_client/http_res.h"
#include "snapshot_decoration.h"
#include "snapshot_info.h"
#include "snapshot_labels.h"
#include "snapshot_overlay_cache.h"

namespace omra_zast::mira_plugin {

class snapshot_uploader;

struct Snapshot_environment {
    // The helper's folder: "assets/img/", the label table and the "snapshot" output folder.
    std::filesystem::path helper_dir;
    const common::Component_registry* registry = nullptr;
    Web_addresses web;
    // Base address of the server holding the overlay check list; empty: no request.
    std::string download_server;
};

// Make it with std::make_shared: the check list's answer reaches the handler only while a
// shared pointer holds it.
class snapshot_process_handler : public std::enable_shared_from_this<snapshot_process_handler> {
public:
    explicit snapshot_process_handler(Snapshot_environment environment);
    ~snapshot_process_handler();

    void Init();
    void UnInit();
    void add(snapshot_info record);
    // `now`: milliseconds on the plugin's tick clock.
    void tick(double now);
    // The next step of the 3-second rhythm while pictures or uploads wait; none otherwise.
    std::optional<double> next_step_due(double now) const;

    void get_md5_check_list();
    void on_md5_check_list_res(const http_util::http_res& response);

    std::size_t queued() const { return queue_.size(); }
    const std::map<std::string, std::string>& md5_check_list() const { return md5_check_list_; }
    // Absent before Init and after UnInit.
    const std::shared_ptr<snapshot_uploader>& uploader() const { return uploader_; }

private:
    void process_step();
    Snapshot_overlays load_overlays(const snapshot_info& record);
    // The overlay when its bytes match the check list, otherwise nothing and the overlay's
    // failure line on standard output.
    std::shared_ptr<const Overlay_image> load_overlay(const std::string& file_name,
                                                      const char* failure_line);
    Snapshot_texts texts_for(const snapshot_info& record) const;
    // The output file in the "snapshot" folder, whether or not the save succeeded.
    std::filesystem::path save(const Snapshot_canvas& canvas,
                               const std::u16string& image_path) const;

    const Snapshot_environment environment_;
    std::shared_ptr<snapshot_uploader> uploader_;
    double last_step_ = 0;
    std::deque<snapshot_info> queue_;
    std::map<std::string, std::string> md5_check_list_;
    Snapshot_labels labels_;
    Snapshot_overlay_cache overlays_;
};

}  // namespace omra_zast::mira_plugin
