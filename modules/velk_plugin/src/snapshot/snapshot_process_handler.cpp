/*
 * Queues the screenshots the game announces and decorates them one at a time. Each tick at least
 * three seconds after the last step pops one record and reads and decodes its screenshot on a
 * worker. Back on the main thread it loads checked overlays and texts, then decorates and saves a
 * JPEG on a worker. The result goes to the uploader. decoration_ holds the serial of the work in
 * flight: it blocks further steps, and a result whose serial no longer matches is ignored. Init
 * creates the uploader and label table and clears the MD5 list that overlays are checked against.
 */
#include "snapshot/snapshot_process_handler.h"

#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <exception>
#include <fstream>
#include <optional>

#include "bytes/md5.h"
#include "http_client/http_client.h"
#include "http_client/http_task.h"
#include "json/json_util.h"
#include "logging/log.h"
#include "logging/log_escape.h"
#include "platform/thread.h"
#include "snapshot/snapshot_off_main.h"
#include "sys/console_output.h"
#include "sys/helper_folders.h"
#include "text/path_helpers.h"
#include "text/text_convert.h"
#include "upload/snapshot_uploader.h"

namespace omra_zast::mira_plugin {

namespace {

namespace fs = std::filesystem;

// Milliseconds, in the same clock that tick() and next_step_due() receive.
constexpr double step_interval_ms = 3000;
// Only undecodable screenshots are retried. A record decoded four times without success reaches
// attempts 4 and is discarded at its next pop.
constexpr int most_attempts = 4;
constexpr int jpeg_quality = 90;
// Appended to the download server's address to fetch the overlay MD5 list.
constexpr char check_list_path[] = "/hobr/zast/ostrel_helper/img/md5_check.json";
constexpr int check_list_timeout_seconds = 2;
// What a step can draw: the mask, a hero, and any of the four kill banners.
constexpr std::size_t overlays_kept = 6;

// One console line per overlay kind, printed when that overlay fails its check.
constexpr char mask_failure[] = "阴影蒙版图片的md5校验失败";
constexpr char hero_failure[] = "英雄立绘图片的md5校验失败";
constexpr char kill_failure[] = "多杀图片的md5校验失败";

bool write_file(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checked after close so that a failed final flush also counts as a failure.
    return !out.fail();
}

std::string lower_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The hero code comes from the game: it names a file in the overlay folder, never a path.
bool plain_file_name(const std::string& name) {
    // Rejecting separators and dot names keeps the joined path inside the img folder.
    return !name.empty() && name.find_first_of("/\\") == std::string::npos && name != "." &&
           name != "..";
}

std::string kill_file_name(std::int32_t kill_count) {
    // A count of 4 gives "kill_4.png". A count outside 3 to 6 gives an empty name, which
    // plain_file_name rejects, so no kill overlay is read.
    return kill_count >= 3 && kill_count <= 6 ? "kill_" + std::to_string(kill_count) + ".png"
                                              : std::string();
}

// The part after the last '\' or '/', or the whole path.
std::u16string image_file_name(const std::u16string& image_path) {
    std::u16string name;
    return common::file_name_of(image_path, name) ? name : image_path;
}

std::string image_name_for_log(const std::u16string& image_path) {
    std::string name;
    common::to_utf8(image_file_name(image_path), name);
    // The name comes from the game, so it is escaped before it reaches the log.
    return base::escape_for_log(name);
}

// Whether the JPEG was written; a partial file does not stay.
bool save_jpeg(const Snapshot_canvas& canvas, const fs::path& output) {
    std::error_code error;
    // The error_code overload keeps a failed create from throwing; the write that follows then
    // fails and is reported.
    fs::create_directories(output.parent_path(), error);
    bool saved = false;
    // Encoding and writing run at lowest priority so the game keeps the CPU.
    platform::run_pinned_at_lowest_priority([&] {
        const std::string jpeg = canvas.encode_jpeg(jpeg_quality);
        saved = !jpeg.empty() && write_file(output, jpeg);
    });
    if (!saved) {
        VLOG(error, "[snapshot_process_handler]save failed: %s", output.string().c_str());
        // Removes whatever part of the file was written.
        fs::remove(output, error);
    }
    return saved;
}

snapshot_upload_data upload_record(const snapshot_info& record, const fs::path& output) {
    snapshot_upload_data upload;
    upload.file_name = output.filename().string();
    upload.snapshot_path = output.u16string();
    // The MD5 of the file as written; empty when it cannot be read back.
    upload.md5 = common::file_md5_hex(output).value_or(std::string());
    upload.caption = record.caption;
    upload.hero_code = record.hero_code;
    upload.mode_code = record.mode_code;
    upload.map_code = record.map_code;
    upload.type = record.kill_count;
    return upload;
}

}  // namespace

// The cache holds the six overlays one step can draw.
snapshot_process_handler::snapshot_process_handler(Snapshot_environment environment)
    : environment_(std::move(environment)), overlays_(overlays_kept) {}

snapshot_process_handler::~snapshot_process_handler() = default;

// Until get_md5_check_list's answer arrives the list stays empty, and every overlay fails its
// check.
void snapshot_process_handler::Init() {
    queue_.clear();
    decoration_.reset();
    uploader_ = std::make_shared<snapshot_uploader>(*environment_.registry, environment_.web);
    md5_check_list_.clear();
    labels_ = Snapshot_labels::read(environment_.helper_dir / "assets" / "snapshot_labels.json");
}

void snapshot_process_handler::UnInit() {
    // Resetting decoration_ makes any result still on a worker mismatch its serial, so it is
    // dropped; the queue is kept.
    decoration_.reset();
    if (!uploader_)
        return;
    uploader_->UnInit();
    uploader_.reset();
}

void snapshot_process_handler::add(snapshot_info record) {
    enqueue(std::move(record));
}

void snapshot_process_handler::enqueue(snapshot_info record) {
    // push answers the oldest record when the full queue had to displace it; drop_worth_logging
    // decides from the running count whether to log it.
    const std::optional<snapshot_info> dropped = queue_.push(std::move(record));
    if (dropped && drop_worth_logging(queue_.dropped_count()))
        VLOG(warning,
             "[snapshot_process_handler]queue full (%zu), dropped the oldest announcement: %s, "
             "%llu dropped in all",
             queue_.capacity(), image_name_for_log(dropped->image_path).c_str(),
             static_cast<unsigned long long>(queue_.dropped_count()));
}

void snapshot_process_handler::tick(double now) {
    // last_step_ is updated even when the step threw, so a failing step waits out its interval
    // like any other.
    if (now - last_step_ < step_interval_ms)
        return;
    try {
        process_step();
    } catch (const std::exception& error) {
        VLOG(error, "[snapshot_process_handler]process step, exception: %s", error.what());
    }
    // The uploader advances on the same three-second rhythm as decoration.
    if (uploader_)
        uploader_->step(now);
    last_step_ = now;
}

// Steps keep at least their interval apart; after a quiet spell the next one is due at once,
// as it could have been with a frame every interval. A screenshot's work off the main thread
// needs no step: its result wakes the loop itself.
std::optional<double> snapshot_process_handler::next_step_due(double now) const {
    if (queue_.empty() && (!uploader_ || !uploader_->has_work()))
        return std::nullopt;
    // With last_step_ 10000, a call at 11000 answers 13000 and a call at 20000 answers 20000.
    return std::max(last_step_ + step_interval_ms, now);
}

// One screenshot at a time: a step while the last one is still at work leaves the queue as
// it is.
void snapshot_process_handler::process_step() {
    if (decoration_ || queue_.empty())
        return;
    // Safe to dereference: the queue was checked non-empty just above.
    snapshot_info record = *queue_.pop();
    if (record.attempts >= most_attempts)
        return;
    // Serials only grow, so a result from an earlier decoration can never match a later one.
    const std::uint64_t serial = ++last_decoration_;
    decoration_ = serial;
    run_off_main(
        weak_from_this(),
        [image = fs::path(record.image_path), md5 = record.image_md5] {
            return read_screenshot(image, md5);
        },
        [serial, record](snapshot_process_handler& self, std::optional<Screenshot_read> read) {
            self.on_screenshot_read(serial, record, std::move(read));
        });
}

void snapshot_process_handler::on_screenshot_read(std::uint64_t serial,
                                                  snapshot_info record,
                                                  std::optional<Screenshot_read> read) {
    using Outcome = Screenshot_read::Outcome;
    // A result that arrives after UnInit, Init, or a newer start is ignored.
    if (decoration_ != serial)
        return;
    decoration_.reset();
    // An empty read means the work threw; neither case is logged or retried.
    if (!read || read->outcome == Outcome::not_announced)
        return;
    const std::string name = image_name_for_log(record.image_path);
    if (read->outcome == Outcome::too_large) {
        VLOG(warning, "[snapshot_process_handler]screenshot dropped, %s holds %ju bytes, over %ju",
             name.c_str(), read->file_size, largest_screenshot_file);
        return;
    }
    if (read->outcome == Outcome::undecodable) {
        VLOG(warning,
             "[snapshot_process_handler]screenshot does not decode (damaged, or more pixels than "
             "an 8K screen), attempt %d: %s",
             record.attempts + 1, name.c_str());
        // Re-queued at the tail, where it can displace the oldest record if the queue is full.
        ++record.attempts;
        enqueue(std::move(record));
        return;
    }
    try {
        // decoration_ is already reset, so an exception thrown before the next start leaves the
        // handler free for the next step.
        start_decoration(serial, record, std::move(read->canvas));
    } catch (const std::exception& error) {
        VLOG(error, "[snapshot_process_handler]process step, exception: %s", error.what());
    }
}

void snapshot_process_handler::start_decoration(std::uint64_t serial,
                                                const snapshot_info& record,
                                                std::shared_ptr<Snapshot_canvas> canvas) {
    const Snapshot_overlays overlays = load_overlays(record);
    const Snapshot_texts texts = texts_for(record);
    // Saved under the screenshot's own file name in the helper's snapshot folder, replacing a file
    // of that name.
    const fs::path output = common::helper_folders(environment_.helper_dir).snapshot.path() /
                            fs::path(image_file_name(record.image_path));
    // The same serial marks the second half of the work, so steps stay blocked until on_decorated.
    decoration_ = serial;
    run_off_main(
        weak_from_this(),
        [canvas = std::move(canvas), overlays, texts, output, record] {
            decorate(*canvas, overlays, texts);
            const bool saved = save_jpeg(*canvas, output);
            // Queued even when the save failed: the uploader's own check drops it.
            return Decorated{upload_record(record, output), saved};
        },
        [serial](snapshot_process_handler& self, std::optional<Decorated> decorated) {
            self.on_decorated(serial, std::move(decorated));
        });
}

void snapshot_process_handler::on_decorated(std::uint64_t serial,
                                            std::optional<Decorated> decorated) {
    if (decoration_ != serial)
        return;
    // Cleared whether or not the work succeeded, so the next step can start.
    decoration_.reset();
    if (!decorated)
        return;
    // on_saved hears only about files that were written; the uploader gets every record.
    if (decorated->saved && environment_.on_saved)
        environment_.on_saved(decorated->upload);
    if (uploader_)
        uploader_->add(std::move(decorated->upload));
}

Snapshot_overlays snapshot_process_handler::load_overlays(const snapshot_info& record) {
    Snapshot_overlays overlays;
    overlays.mask = load_overlay("mask.png", mask_failure);
    overlays.hero = load_overlay(lower_case(record.hero_code) + ".png", hero_failure);
    overlays.kill = load_overlay(kill_file_name(record.kill_count), kill_failure);
    return overlays;
}

std::shared_ptr<const Overlay_image> snapshot_process_handler::load_overlay(
    const std::string& file_name,
    const char* failure_line) {
    // Keys are bare file names such as "mask.png", as the server's list gives them.
    const auto expected = md5_check_list_.find(file_name);
    const fs::path file = environment_.helper_dir / "assets" / "img" / file_name;
    const std::optional<std::string> bytes =
        plain_file_name(file_name) ? read_file_within(file, largest_screenshot_file) : std::nullopt;
    if (bytes && expected != md5_check_list_.end()) {
        const std::string md5 = common::md5_hex(*bytes);
        // An exact string comparison of the computed digest with the listed one.
        if (md5 == expected->second)
            return overlays_.get(file, md5, *bytes);
    }
    // A bad name, unreadable file, unlisted name or mismatched digest all print the line. A decode
    // failure after a match returns null without it.
    common::console_output().write_line(failure_line);
    return nullptr;
}

Snapshot_texts snapshot_process_handler::texts_for(const snapshot_info& record) const {
    // The time is taken when decoration starts, not when the screenshot was announced.
    return {caption_text(record.caption), time_text(std::time(nullptr)),
            mode_text(labels_.mode_label(record.mode_code), labels_.map_label(record.map_code))};
}

void snapshot_process_handler::get_md5_check_list() {
    using http_util::Http_task;
    // With no download server configured the URL is empty.
    const std::string url = environment_.download_server.empty()
                                ? std::string()
                                : environment_.download_server + check_list_path;
    VLOG_FMT(trace, "[snapshot_process_handler]get_md5_check_list, req_url = {}", url);
    std::unique_ptr<Http_task> task = Http_task::create(url);
    if (task) {
        task->set_timeout(check_list_timeout_seconds)
            .set_callback([handler = weak_from_this()](const http_util::http_res& response) {
                if (const auto self = handler.lock())
                    self->on_md5_check_list_res(response);
            });
    }
    if (http_util::get_http_client().start_task(task) == 0)
        VLOG(error, "get_md5_check_list, start httptask fail");
}

void snapshot_process_handler::on_md5_check_list_res(const http_util::http_res& response) {
    // A failed transport or any code other than 200 leaves the list as it was.
    if (response.status != 0 || response.http_code != 200) {
        VLOG(error, "on_md5_check_list_res, failed, status:%d, url:%s, http_code:%u, err_msg:%s",
             response.status, response.url.c_str(), static_cast<unsigned>(response.http_code),
             response.rsp_data.c_str());
        return;
    }
    Json::Value root;
    if (!common::JsonParse(response.rsp_data, root)) {
        VLOG(error, "onGameFlowRsp, exception: %s", "the answer is not JSON");
        return;
    }
    if (!root.isObject())
        return;
    // Only string members are kept. They are merged into the existing list, replacing equal keys
    // and keeping the others.
    for (auto member = root.begin(); member != root.end(); ++member) {
        if (member->isString())
            md5_check_list_[member.name()] = member->asString();
    }
}

}  // namespace omra_zast::mira_plugin
