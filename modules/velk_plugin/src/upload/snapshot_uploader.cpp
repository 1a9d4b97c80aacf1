/*
 * Drains a bounded queue of snapshot records one upload at a time. Each step first gives up an
 * upload left unanswered for answer_wait_ms, then, if nothing is in flight, pops the next record
 * and starts a multipart picture upload only when the record passes uploadable. The answer is
 * matched to in_flight_ by a serial; any failure raises retry_count and puts the record back in
 * the queue. Success sends the returned picture URL to the battle-snapshot record service, which
 * is retried up to max_record_attempts times without using the queue. Callbacks hold only a weak
 * pointer, so an answer arriving after the uploader is gone is ignored.
 */
#include "upload/snapshot_uploader.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

#include "app/module_names.h"
#include "bytes/md5.h"
#include "http_client/http_client.h"
#include "http_client/http_task.h"
#include "logging/log.h"
#include "logging/log_escape.h"
#include "login_mgr/ilogin_mgr.h"
#include "upload/snapshot_upload_answers.h"
#include "upload/snapshot_upload_echo.h"
#include "upload/snapshot_upload_requests.h"

namespace omra_zast::mira_plugin {

namespace {

using http_util::Http_task;

// Both paths are appended to web_.service_url.
constexpr char upload_path[] = "/api/v1/lumora.platform.game.Picture/Upload";
constexpr char record_path[] = "/api/v1/lumora.sarto.game.BattleSnapshot/SaveBattleSnapshot";
constexpr int upload_timeout_seconds = 10;
constexpr int record_timeout_seconds = 5;
// A record is uploaded while its retry_count is at most this, so one entering at 0 gets four
// tries.
constexpr int max_retry_count = 3;
// Record attempts are numbered 0 to 2; attempt 3 stops.
constexpr int max_record_attempts = 3;
// An answer with this error code is logged as an invalid task, then retried like any other nonzero
// code.
constexpr int invalid_task_code = 1010;
// A shorter snapshot path is rejected before the file is read.
constexpr std::size_t min_path_length = 3;

// Accepts types 3 to 6, both ends included.
bool is_uploadable_kill_count(std::int32_t type) {
    return type >= 3 && type <= 6;
}

// Hashes the file again now; a file that cannot be read, or whose MD5 differs from the record's,
// is not uploaded.
bool file_matches(const snapshot_upload_data& record) {
    const std::optional<std::string> md5 =
        common::file_md5_hex(std::filesystem::path(record.snapshot_path));
    return md5 && *md5 == record.md5;
}

// The cheap checks come first, so the file is hashed only for a record that passes them.
bool uploadable(const snapshot_upload_data& record) {
    return record.retry_count <= max_retry_count && is_uploadable_kill_count(record.type) &&
           file_matches(record);
}

// Reads the whole file in binary; nullopt only when it cannot be opened.
std::optional<std::string> read_file(const std::u16string& path) {
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    if (!file)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Looked up anew for each request; null when no login manager is registered, and callers then drop
// the request.
std::shared_ptr<login_mgr::ILogin_mgr> find_login(const common::Component_registry& registry) {
    return common::find_component_as<login_mgr::ILogin_mgr>(common::module_names::login_mgr,
                                                            registry);
}

void log_invalid_task() {
    VLOG(error, "on_upload_snapshot_res, upload file to KXS failed, invalid taskId: -1");
}

}  // namespace

snapshot_uploader::snapshot_uploader(const common::Component_registry& registry, Web_addresses web)
    : registry_(registry), web_(std::move(web)) {}

void snapshot_uploader::add(snapshot_upload_data record) {
    enqueue(std::move(record));
}

void snapshot_uploader::enqueue(snapshot_upload_data record) {
    // When the queue is full, push hands back the oldest record, which it evicted.
    const std::optional<snapshot_upload_data> dropped = queue_.push(std::move(record));
    if (dropped && drop_worth_logging(queue_.dropped_count()))
        VLOG(warning,
             "upload_snapshot, queue full (%zu), dropped the oldest: %s, %llu dropped in all",
             queue_.capacity(), base::escape_for_log(dropped->file_name).c_str(),
             static_cast<unsigned long long>(queue_.dropped_count()));
}

void snapshot_uploader::step(double now) {
    // Giving up first lets this same step start the next upload.
    give_up_unanswered(now);
    if (in_flight_)
        return;
    std::optional<snapshot_upload_data> record = queue_.pop();
    // A popped record that fails uploadable is discarded without a log or a retry.
    if (record && uploadable(*record))
        upload_snapshot(*std::move(record), now);
}

// Its answer, should it come after all, is then dropped as one to an earlier upload.
void snapshot_uploader::give_up_unanswered(double now) {
    // Both values are tick-clock milliseconds: started 1000 and now 31000 differ by 30000, which
    // is not below answer_wait_ms, so the upload is given up.
    if (!in_flight_ || now - in_flight_->started < answer_wait_ms)
        return;
    VLOG(error, "upload_snapshot, no answer for %s within %d s, counted as failed",
         in_flight_->record.file_name.c_str(), static_cast<int>(answer_wait_ms / 1000));
    snapshot_upload_data record = std::move(in_flight_->record);
    // Clearing in_flight_ makes a late answer with this serial fail the match in
    // on_upload_snapshot_res.
    in_flight_.reset();
    retry(std::move(record));
}

void snapshot_uploader::UnInit() {
    // A running upload's later answer then finds no matching in_flight_. last_serial_ is kept, so
    // serials stay unique after UnInit.
    in_flight_.reset();
    queue_.clear();
}

void snapshot_uploader::upload_snapshot(snapshot_upload_data record, double now) {
    VLOG(notice, "upload_snapshot, ready to upload %s, retry times: %d", record.file_name.c_str(),
         record.retry_count);
    // These early returns drop the record with no retry.
    if (record.snapshot_path.size() < min_path_length) {
        VLOG(error, "upload_snapshot, snapshot path is empty or snapshot is illegal");
        return;
    }
    std::optional<std::string> content = read_file(record.snapshot_path);
    if (!content) {
        VLOG(error, "upload_snapshot, snapshot pic cannot open");
        return;
    }
    const auto login = find_login(registry_);
    if (!login)
        return;
    start_upload(record, std::make_shared<const std::string>(*std::move(content)),
                 login->GetTicketCookieHeader(), now);
}

// TLS stays verified: the request carries the player's ticket. The transfer reads the file's
// bytes without a copy; the task's callback holds them, so that they outlive an UnInit or the
// uploader's end while the transfer still runs.
void snapshot_uploader::start_upload(const snapshot_upload_data& record,
                                     std::shared_ptr<const std::string> content,
                                     const std::string& cookie_header,
                                     double now) {
    const Form_sections sections = upload_text_sections(record);
    VLOG(notice, "UploadSnapShot, param:%s", describe_sections(sections).c_str());
    const std::string url = web_.service_url + upload_path;
    // The serial is taken even if the task then fails to start.
    const std::uint64_t serial = ++last_serial_;
    std::unique_ptr<Http_task> task = Http_task::create(url);
    if (task) {
        for (const auto& [key, value] : sections)
            task->add_section(key, value);
        task->add_file_section("img", record.file_name, content->data(), content->size(),
                               "image/jpeg")
            .set_headers(upload_headers(cookie_header, web_))
            .set_timeout(upload_timeout_seconds)
            .set_callback(
                [self = weak_from_this(), serial, content](const http_util::http_res& response) {
                    if (const auto uploader = self.lock())
                        uploader->on_upload_snapshot_res(response, serial);
                });
    }
    const std::int32_t task_id = http_util::get_http_client().start_task(task);
    // Zero means the client did not start the task; the record is dropped and in_flight_ stays
    // empty.
    if (task_id == 0) {
        VLOG(error, "upload_snapshot, add task failed, upload url: %s", url.c_str());
        return;
    }
    // Only a started upload blocks the queue and can be given up.
    in_flight_ = Upload_in_flight{serial, now, record};
    VLOG(notice, "upload_snapshot, add task success, fileName:%s, dataSize:%u, task_id:%u, url:%s",
         record.file_name.c_str(), static_cast<unsigned>(content->size()),
         static_cast<unsigned>(task_id), url.c_str());
}

void snapshot_uploader::on_upload_snapshot_res(const http_util::http_res& response,
                                               std::uint64_t serial) {
    VLOG(notice,
         "on_upload_snapshot_res, upload file to KXS, response:%s, task id:%u, error_code:%d, "
         "inner_status:%d",
         response.rsp_data.c_str(), static_cast<unsigned>(response.task_id), response.status,
         response.curl_code);
    // Not the upload waited for: one given up on, or one from before an UnInit. Its snapshot
    // went back to the queue when it was given up.
    if (!in_flight_ || in_flight_->serial != serial) {
        log_invalid_task();
        return;
    }
    snapshot_upload_data record = std::move(in_flight_->record);
    in_flight_.reset();
    // A nonzero status retries without reading the body.
    if (response.status != 0)
        return retry(std::move(record));

    std::string body = response.rsp_data;
    // Every single quote becomes a double quote before the body is echoed and parsed.
    std::replace(body.begin(), body.end(), '\'', '"');
    echo_upload_line(body);
    const Upload_answer answer = read_upload_answer(body);
    if (answer.error_code == invalid_task_code)
        log_invalid_task();
    if (answer.error_code != 0)
        return retry(std::move(record));
    if (answer.picture_url.empty()) {
        VLOG(error, "on_upload_snapshot_res, pic url is null");
        return retry(std::move(record));
    }
    echo_upload_line("上传成功，url：", answer.picture_url);
    // The record phase starts at attempt 0 and never returns the snapshot to the queue.
    save_snapshot_info(record, answer.picture_url, 0);
}

void snapshot_uploader::retry(snapshot_upload_data record) {
    // For example, a record failing at 3 comes back at 4, and the next step discards it.
    ++record.retry_count;
    enqueue(std::move(record));
}

// TLS stays verified: the request carries the player's ticket.
void snapshot_uploader::save_snapshot_info(const snapshot_upload_data& record,
                                           const std::string& picture_url,
                                           int attempt) {
    VLOG(notice, "save_snapshot_msg, ready to save_snapshot_msg, pic:%s, url:%s, retry times: %d",
         record.file_name.c_str(), picture_url.c_str(), record.retry_count);
    if (attempt >= max_record_attempts) {
        VLOG(error, "save_snapshot_msg, retry more than 3 times, need not retry");
        return;
    }
    const auto login = find_login(registry_);
    if (!login)
        return;
    const std::string body = snapshot_record_body(record, picture_url);
    VLOG(notice, "UploadSnapShot, param:%s", body.c_str());
    echo_upload_line("提交截图信息：", body);

    std::unique_ptr<Http_task> task = Http_task::create(web_.service_url + record_path, body);
    if (task) {
        task->set_method(Http_task::Method::post)
            .set_headers(record_headers(login->GetTicketCookieHeader(), web_))
            .set_timeout(record_timeout_seconds)
            .set_callback([self = weak_from_this(), record, picture_url,
                           attempt](const http_util::http_res& response) {
                if (const auto uploader = self.lock())
                    uploader->on_save_snapshot_info_res(response, record, picture_url, attempt);
            });
    }
    // A failed start is retried at once by recursion; the attempt count bounds the depth.
    if (const std::int32_t task_id = http_util::get_http_client().start_task(task); task_id != 0) {
        VLOG(notice, "save_snapshot_info, start httptask success, taask_id: %d", task_id);
        return;
    }
    VLOG(error, "save_snapshot_info, start httptask fail");
    echo_upload_line("请求失败，重试请求");
    save_snapshot_info(record, picture_url, attempt + 1);
}

void snapshot_uploader::on_save_snapshot_info_res(const http_util::http_res& response,
                                                  const snapshot_upload_data& record,
                                                  const std::string& picture_url,
                                                  int attempt) {
    const int code = read_record_answer(response);
    // Both 0 and 200 count as success; any other code starts the next attempt.
    if (code == 0 || code == 200) {
        VLOG(notice, "on_save_snapshot_info_res, success, error_code:%d", code);
        echo_upload_line("请求成功，错误代码：", std::to_string(code));
        return;
    }
    VLOG(notice, "on_save_snapshot_info_res, fail need to retry, error_code:%d, retry times: %d",
         code, attempt + 1);
    echo_upload_line("请求失败，需要重新请求，错误代码：", std::to_string(code));
    save_snapshot_info(record, picture_url, attempt + 1);
}

}  // namespace omra_zast::mira_plugin
