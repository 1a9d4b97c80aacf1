/*
 * Runs one upload pass on the thread started by the constructor. It lists the pending records,
 * asks the service whether it takes uploads, then posts each record's fields and then its file. A
 * record is removed only after both posts are answered with status 200. The first failure, or a
 * raised stopping_, ends the pass and leaves the remaining records on disk. The destructor raises
 * stopping_, which the HTTP calls also watch, and then joins the thread.
 */
#include "crash_uploader.h"

#include <json/reader.h>
#include <json/value.h>

#include <memory>
#include <system_error>
#include <utility>

#include "crash_record_files.h"
#include "http_post.h"
#include "platform/signal_stack.h"

namespace crash_report {
namespace {

constexpr long http_ok = 200;

bool succeeded(const std::optional<Http_answer>& answer) {
    return answer && answer->status == http_ok;
}

// The service's answer to the configuration query: {"upload": true} when it takes records.
bool upload_allowed(const std::string& answer) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(answer.data(), answer.data() + answer.size(), &root, &errors) ||
        !root.isObject())
        return false;
    const Json::Value& upload = root["upload"];
    // Anything other than a JSON object whose "upload" is the boolean true counts as a refusal,
    // and so does a parse error.
    return upload.isBool() && upload.asBool();
}

}  // namespace

Crash_uploader::Crash_uploader(Service_endpoints endpoints,
                               Upload_identity identity,
                               std::filesystem::path directory)
    : endpoints_(std::move(endpoints)),
      identity_(std::move(identity)),
      directory_(std::move(directory)),
      thread_([this] { run(); }) {}

Crash_uploader::~Crash_uploader() {
    stopping_ = true;
    thread_.join();
}

void Crash_uploader::run() {
    const platform::Alternate_signal_stack signal_stack;
    const auto records = pending_records(directory_);
    // With no records, the configuration query is never sent.
    if (records.empty() || !service_takes_uploads())
        return;
    for (const auto& record : records) {
        if (stopping_ || !upload(record))
            return;
        std::error_code ignored;
        // A failed removal is ignored, so that record is sent again on a later pass.
        std::filesystem::remove(record, ignored);
    }
}

bool Crash_uploader::service_takes_uploads() const {
    const auto answer =
        http_get(endpoints_.config_query_url,
                 {{"product", identity_.product}, {"version", identity_.version}}, stopping_);
    return succeeded(answer) && upload_allowed(answer->body);
}

bool Crash_uploader::upload(const std::filesystem::path& record) const {
    auto fields = read_record_fields(record);
    if (!fields)
        return false;
    // The file name without its extension becomes the id that ties the fields post to the file
    // post.
    const std::string id = record.stem().string();
    (*fields)["id"] = id;
    if (!succeeded(http_post_form(endpoints_.meta_upload_url, *fields, nullptr, stopping_)))
        return false;
    return succeeded(http_post_form(endpoints_.file_upload_url, {{"id", id}}, &record, stopping_));
}

}  // namespace crash_report
