/*
 * Runs one download into "<destination>.part" on its own easy handle. begin resets the counters,
 * opens the partial file and configures the handle; libcurl then calls write to append and count
 * the bytes. complete turns libcurl's result and the HTTP status into a Task_result. Only on full
 * success does it close and rename the partial file to the destination. abandon drops the handle
 * and deletes any still-open partial file; begin on failure, complete and the destructor all end
 * in it.
 */
#include "download_task.h"

#include <system_error>
#include <utility>

#include "quorl/tiny_downloader.h"

namespace quorl_library {

namespace {

// Outside HTTP(S) a page could have local files or other services copied into the cache.
constexpr char web_protocols[] = "http,https";
constexpr long max_redirects = 5;
constexpr long first_error_status = 400;

}  // namespace

Download_task::Download_task(std::string url, std::filesystem::path destination)
    : url_(std::move(url)), destination_(std::move(destination)) {}

Download_task::~Download_task() {
    abandon();
}

bool Download_task::begin(const Transfer_limits& limits) {
    abandon();
    bytes_ = 0;
    reported_bytes_ = 0;
    // "wb" truncates any partial file left from an earlier attempt.
    file_.reset(std::fopen(part_path().c_str(), "wb"));
    easy_.reset(curl_easy_init());
    if (!file_ || !easy_ || !configure(limits)) {
        abandon();
        return false;
    }
    return true;
}

bool Download_task::configure(const Transfer_limits& limits) {
    CURL* easy = easy_.get();
    const long stall_seconds =
        limits.stall_seconds > 0 ? limits.stall_seconds : default_stall_seconds;
    // FAILONERROR fails statuses of 400 and above. LOW_SPEED_LIMIT 1 with LOW_SPEED_TIME fails a
    // transfer that receives under one byte a second for stall_seconds, and CONNECTTIMEOUT uses
    // the same bound. A speed limit of 0 sets no cap.
    return curl_easy_setopt(easy, CURLOPT_URL, url_.c_str()) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, web_protocols) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, web_protocols) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_MAXREDIRS, max_redirects) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Download_task::write) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_WRITEDATA, this) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_MAX_RECV_SPEED_LARGE,
                            static_cast<curl_off_t>(limits.bytes_per_second)) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, stall_seconds) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, stall_seconds) == CURLE_OK;
}

void Download_task::abandon() {
    easy_.reset();
    // Only an open file means a partial download exists. After keep_file releases the file, the
    // renamed destination is left alone.
    if (file_) {
        file_.reset();
        remove_part_file();
    }
}

Task_result Download_task::complete(CURLcode result) {
    long status = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    Task_result outcome{.error_code = 0, .bytes = bytes_, .http_status = status};
    // The status wins over the CURLcode: a 404 gives error_code 404 even though FAILONERROR also
    // fails the transfer. A failure with no status gives the CURLcode.
    if (status >= first_error_status)
        outcome.error_code = static_cast<std::int32_t>(status);
    else if (result != CURLE_OK)
        outcome.error_code = static_cast<std::int32_t>(result);
    else
        outcome.error_code = keep_file();
    abandon();
    return outcome;
}

std::int32_t Download_task::keep_file() {
    // A file whose last bytes did not reach the disk is no download.
    std::error_code error;
    // fclose flushes the buffered bytes; if it fails, the rename is skipped and an I/O error is
    // reported.
    if (std::fclose(file_.release()) == 0)
        std::filesystem::rename(part_path(), destination_, error);
    else
        error = std::make_error_code(std::errc::io_error);
    if (!error)
        return 0;
    remove_part_file();
    return quorl::error_file_write;
}

void Download_task::remove_part_file() const {
    std::error_code ignored;
    std::filesystem::remove(part_path(), ignored);
}

Task_progress Download_task::progress() const {
    Task_progress progress{.done = bytes_};
    curl_off_t value = 0;
    // libcurl reports an unknown length as -1, so total stays 0.
    if (easy_ &&
        curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &value) == CURLE_OK &&
        value > 0)
        progress.total = value;
    if (easy_ && curl_easy_getinfo(easy_.get(), CURLINFO_SPEED_DOWNLOAD_T, &value) == CURLE_OK)
        progress.speed = value;
    return progress;
}

bool Download_task::take_progress_change() {
    const bool changed = bytes_ != reported_bytes_;
    reported_bytes_ = bytes_;
    return changed;
}

std::size_t Download_task::write(char* data, std::size_t size, std::size_t count, void* task) {
    auto* self = static_cast<Download_task*>(task);
    // A short write returns a smaller count, and libcurl then fails the transfer with a write
    // error.
    const std::size_t written = std::fwrite(data, size, count, self->file_.get());
    self->bytes_ += static_cast<std::int64_t>(written * size);
    return written * size;
}

std::filesystem::path Download_task::part_path() const {
    // += appends to the file name without a separator: "a/file.zip" becomes "a/file.zip.part".
    return std::filesystem::path(destination_) += ".part";
}

}  // namespace quorl_library
