#pragma once

// What a page's view may do besides showing the page: its top frame keeps to the page's origin,
// it opens no other window and downloads nothing, and the bridge and the library's scripts
// serve the page's own top document only. Frames may load and navigate freely: they have no
// bridge. Each kind of refusal is logged the first time it happens to the page.

#include <webkit2/webkit2.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "page_origin.h"

namespace tarnis_fact {

class Page_guard {
public:
    // Watches the view from now on. `page_url` is the URL the layout resolved to.
    Page_guard(WebKitWebView* view, const std::string& page_url);
    ~Page_guard();
    Page_guard(const Page_guard&) = delete;
    Page_guard& operator=(const Page_guard&) = delete;

    // Whether a bridge message comes from the page: the view shows a document of the page's
    // origin and `sender_url`, the sending document, is of that origin too.
    bool admits_message(std::string_view sender_url);
    // Whether the view shows a document of the page's origin, which the library's scripts
    // (page functions, broadcasts) may reach.
    bool admits_script();

private:
    enum class Refusal { message, script, navigation, new_window, download, count };

    static gboolean on_decide_policy(WebKitWebView* view,
                                     WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type,
                                     gpointer guard);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer guard);

    void decide_response(WebKitResponsePolicyDecision* decision);
    bool shows_page() const;
    void refuse(Refusal kind, const std::string& what);

    WebKitWebView* const view_;
    const std::optional<Page_origin> origin_;
    const std::string origin_text_;
    std::array<bool, static_cast<std::size_t>(Refusal::count)> logged_{};
};

}  // namespace tarnis_fact
