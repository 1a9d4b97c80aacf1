#pragma once

// Which documents count as a page's own, and so may use its bridge and hold its window: those
// of the page's origin. An http or https page's origin is its scheme, host and port; a file
// page's is the folder that holds the page, with everything below it. The URIs WebKit hands
// out are canonical; anything odd (user information, escapes or backslashes in the address,
// dot segments however spelt, control characters) counts as another origin.

#include <optional>
#include <string>
#include <string_view>

namespace tarnis_fact {

class Page_origin {
public:
    // Nothing for a URL that is no http, https or file URL, or that is odd as above.
    static std::optional<Page_origin> of_page(std::string_view page_url);

    // Whether a document at `uri` is of this origin.
    bool holds(std::string_view uri) const;

    // For log lines: "http://127.0.0.1:8080", or "file://" and the folder.
    std::string text() const;

private:
    std::string scheme_;
    std::string host_;
    int port_ = 0;
    // Unescaped, ending with '/'; file pages only.
    std::string folder_;
};

}  // namespace tarnis_fact
