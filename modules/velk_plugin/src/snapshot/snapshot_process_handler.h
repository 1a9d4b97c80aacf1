#pragma once

// Takes the screenshots the game announces one at a time, at most one every 3000 ms: checks
// that the file is the one announced, decorates it with the overlays and labels, saves it as
// a JPEG in the "snapshot" folder and hands it to the uploader. Called on the main thread;
// reading, decoding, drawing and encoding run on a worker, one screenshot at a time, and the
// overlays are chosen on the main thread between the two halves.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/component_registry.h"
#include "http_client/http_res.h"
#include "settings/helper_ini.h"
#include "snapshot/snapshot_decoration.h"
#include "snapshot/snapshot_info.h"
#include "snapshot/snapshot_labels.h"
#include "snapshot/snapshot_overlay_cache.h"
#include "snapshot/snapshot_queue.h"
#include "snapshot/snapshot_screenshot_file.h"
#include "upload/snapshot_upload_data.h"

namespace omra_zast::mira_plugin {

class snapshot_uploader;

struct Snapshot_environment {
    // The helper's folder: "assets/img/" and the label table; the output folder is its
    // "snapshot/", or the user's pictures when the user may not write it (sys/helper_folders.h).
    std::filesystem::path helper_dir;
    const common::Component_registry* registry = nullptr;
    Web_addresses web;
    // Base address of the server holding the overlay check list; empty: no request.
    std::string download_server;
    // Told of each picture once it is saved decorated, on the main thread.
    std::function<void(const snapshot_upload_data&)> on_saved;
};

// Make it with std::make_shared: the check list's answer reaches the handler only while a
// shared pointer holds it.
class snapshot_process_handler : public std::enable_shared_from_this<snapshot_process_handler> {
public:
    explicit snapshot_process_handler(Snapshot_environment environment);
    ~snapshot_process_handler();

    // At most this many announcements wait; beyond, the oldest waiting one is dropped. At one
    // step every 3 s that is under a minute of work, more multi-kills than a match brings.
    static constexpr std::size_t most_waiting = 16;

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
    // Between a step that took a screenshot and the end of its work off the main thread.
    bool decorating() const { return decoration_.has_value(); }
    const std::map<std::string, std::string>& md5_check_list() const { return md5_check_list_; }
    // Absent before Init and after UnInit.
    const std::shared_ptr<snapshot_uploader>& uploader() const { return uploader_; }

private:
    void enqueue(snapshot_info record);
    void process_step();
    void on_screenshot_read(std::uint64_t serial,
                            snapshot_info record,
                            std::optional<Screenshot_read> read);
    void start_decoration(std::uint64_t serial,
                          const snapshot_info& record,
                          std::shared_ptr<Snapshot_canvas> canvas);
    // The upload record and whether the picture was saved.
    struct Decorated {
        snapshot_upload_data upload;
        bool saved = false;
    };

    void on_decorated(std::uint64_t serial, std::optional<Decorated> decorated);
    Snapshot_overlays load_overlays(const snapshot_info& record);
    // The overlay when its bytes match the check list, otherwise nothing and the overlay's
    // failure line on standard output.
    std::shared_ptr<const Overlay_image> load_overlay(const std::string& file_name,
                                                      const char* failure_line);
    Snapshot_texts texts_for(const snapshot_info& record) const;

    const Snapshot_environment environment_;
    std::shared_ptr<snapshot_uploader> uploader_;
    double last_step_ = 0;
    Snapshot_queue<snapshot_info> queue_{most_waiting};
    // The serial of the screenshot whose work runs off the main thread: a result carrying
    // another one was overtaken by Init or UnInit and is dropped.
    std::optional<std::uint64_t> decoration_;
    std::uint64_t last_decoration_ = 0;
    std::map<std::string, std::string> md5_check_list_;
    Snapshot_labels labels_;
    Snapshot_overlay_cache overlays_;
};

}  // namespace omra_zast::mira_plugin
