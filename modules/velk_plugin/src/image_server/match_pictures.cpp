/*
 * Serves the current match's pictures under unguessable loopback URLs and keeps the list the
 * statistics page reads. The first add starts the server and builds the secret prefix. Each later
 * add registers one more numbered URL, and the oldest picture is dropped past the limit.
 * forget_match unregisters every URL but keeps the prefix and the counter.
 */
#include "image_server/match_pictures.h"

#include <array>

#include "bytes/hex_text.h"
#include "logging/log.h"
#include "platform/random_bytes.h"

namespace omra_zast::mira_plugin {

namespace {

// Only the helper's own pages on this machine fetch the pictures.
constexpr char loopback_host[] = "127.0.0.1";
constexpr std::size_t secret_bytes = 16;

}  // namespace

bool Match_pictures::add(const std::filesystem::path& file,
                         std::string caption,
                         std::int32_t kill_count) {
    // If a previous AddUrl failed, base_url_ is empty again, so serving restarts with a new secret
    // and port.
    if (base_url_.empty() && !start_serving())
        return false;
    // The number is incremented first, so the first picture is "1.jpg", and it is never reset.
    const std::string url = base_url_ + std::to_string(++last_number_) + ".jpg";
    if (!server_.AddUrl({{file.string(), url}})) {
        VLOG(error, "[match_pictures]add, the image server refused %s", file.string().c_str());
        // Served by no listener any more: the next picture starts over.
        base_url_.clear();
        return false;
    }
    pictures_.push_back({url, std::move(caption), kill_count});
    // Eviction happens after the push, so at most most_listed entries remain and the evicted URL
    // stops being served.
    if (pictures_.size() > most_listed) {
        server_.RemoveUrl({pictures_.front().url});
        pictures_.pop_front();
    }
    return true;
}

bool Match_pictures::start_serving() {
    std::array<std::uint8_t, secret_bytes> secret{};
    if (!platform::random_bytes(secret)) {
        VLOG(error, "[match_pictures]start, no random bytes for the pictures' addresses");
        return false;
    }
    // Init's result is not checked here: before Init, ListenOnFreePort answers empty, so a failed
    // Init ends in the empty-origin return.
    server_.Init();
    const std::string origin = server_.ListenOnFreePort(loopback_host);
    if (origin.empty())
        return false;
    // The 16 secret bytes become 32 hex digits.
    base_url_ = origin + "/" + common::lower_hex(secret) + "/";
    return true;
}

void Match_pictures::forget_match() {
    std::vector<std::string> urls;
    for (const Match_picture& picture : pictures_)
        urls.push_back(picture.url);
    server_.RemoveUrl(urls);
    pictures_.clear();
}

std::vector<Match_picture> Match_pictures::newest_first() const {
    return {pictures_.rbegin(), pictures_.rend()};
}

}  // namespace omra_zast::mira_plugin
