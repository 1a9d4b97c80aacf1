#pragma once

// The decorated pictures of the current match, which the statistics page shows, served by the
// image server on the loopback address. Each picture's URL is one no other page can guess,
// "http://127.0.0.1:<port>/<secret>/<n>.jpg": the secret is 128 random bits made once a run,
// and the number never repeats within the run, so a forgotten picture's URL never comes back.
// The server starts at the first picture, on a port the kernel chooses. Main thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "image_server/image_http_server.h"

namespace omra_zast::mira_plugin {

struct Match_picture {
    std::string url;
    // UTF-8, the text drawn on the picture.
    std::string caption;
    std::int32_t kill_count = 0;

    bool operator==(const Match_picture&) const = default;
};

class Match_pictures {
public:
    // A match lists at most this many pictures, more multi-kills than a match brings; a newer
    // one makes the oldest go, and its URL with it.
    static constexpr std::size_t most_listed = 16;

    explicit Match_pictures(image_http_server& server) : server_(server) {}

    // Serves the file and lists it first; false, with an error line, when it cannot be served.
    bool add(const std::filesystem::path& file, std::string caption, std::int32_t kill_count);
    // A new match starts: the last one's pictures are no longer served. Their files stay.
    void forget_match();
    std::vector<Match_picture> newest_first() const;

private:
    bool start_serving();

    image_http_server& server_;
    // "http://127.0.0.1:<port>/<secret>/"; empty until the server listens.
    std::string base_url_;
    std::uint64_t last_number_ = 0;
    std::deque<Match_picture> pictures_;  // oldest first
};

}  // namespace omra_zast::mira_plugin
