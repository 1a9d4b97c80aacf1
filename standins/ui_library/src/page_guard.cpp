/*
 * Enforces the guard's rules through two WebKit signals on the view. decide-policy refuses new
 * windows, top-frame documents outside the page's origin and downloads. load-changed stops a
 * top-frame document that got outside the origin all the same. admits_message and admits_script
 * let the bridge and the library's scripts ask whether the view still shows the page. The handlers
 * get the guard as their data pointer, so the destructor must disconnect them before the guard is
 * gone.
 */
#include "page_guard.h"

#include <libsoup/soup.h>

#include "library_log.h"

namespace tarnis_fact {

namespace {

// A page makes its addresses as long as it likes; log lines keep the start.
constexpr std::size_t logged_uri_length = 200;

// Keeps the first 200 bytes and turns control bytes into '?' so a URI cannot break a log line. A
// cut is marked with "..."; a 250-byte URI logs as 200 bytes plus "...".
std::string logged(std::string_view uri) {
    std::string text(uri.substr(0, logged_uri_length));
    for (char& c : text) {
        // The cast keeps bytes above 127 from counting as control bytes where char is signed.
        if (static_cast<unsigned char>(c) < ' ') {
            c = '?';
        }
    }
    return uri.size() > logged_uri_length ? text + "..." : text;
}

std::string logged(const char* uri) {
    return uri != nullptr ? logged(std::string_view(uri)) : "nothing";
}

// As WebKit reads the header: the disposition type before any parameter.
bool is_attachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* disposition =
        headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    if (disposition == nullptr) {
        return false;
    }
    std::string_view type(disposition);
    // For "Attachment ; filename=x" the type is "Attachment ", trimmed to the ten letters and
    // matched regardless of case.
    type = type.substr(0, type.find(';'));
    const std::size_t start = type.find_first_not_of(" \t");
    const std::size_t end = type.find_last_not_of(" \t");
    // A type of blanks only is no attachment. Past this check end is found too, so the length is
    // sound.
    if (start == std::string_view::npos) {
        return false;
    }
    type = type.substr(start, end - start + 1);
    return type.size() == 10 && g_ascii_strncasecmp(type.data(), "attachment", 10) == 0;
}

}  // namespace

Page_guard::Page_guard(WebKitWebView* view, const std::string& page_url)
    : view_(view),
      origin_(Page_origin::of_page(page_url)),
      origin_text_(origin_ ? origin_->text() : logged(page_url)) {
    if (!origin_) {
        library_log("the page " + origin_text_ + " has no origin of its own: it gets no bridge");
    }
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

Page_guard::~Page_guard() {
    g_signal_handlers_disconnect_by_data(view_, this);
}

bool Page_guard::admits_message(std::string_view sender_url) {
    // Both the window's document and the sender must be of the origin. A frame of the same origin
    // inside a foreign top document is refused.
    if (shows_page() && origin_->holds(sender_url)) {
        return true;
    }
    refuse(Refusal::message, "a bridge message from " + logged(sender_url) +
                                 " in a window showing " + logged(webkit_web_view_get_uri(view_)));
    return false;
}

bool Page_guard::admits_script() {
    if (shows_page()) {
        return true;
    }
    refuse(Refusal::script,
           "a script of the library for " + logged(webkit_web_view_get_uri(view_)));
    return false;
}

gboolean Page_guard::on_decide_policy(WebKitWebView*,
                                      WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type,
                                      gpointer guard) {
    auto* self = static_cast<Page_guard*>(guard);
    // Returning TRUE tells WebKit the decision is handled here.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        self->refuse(Refusal::new_window,
                     "a new window for " + logged(webkit_uri_request_get_uri(
                                               webkit_navigation_action_get_request(action))));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        self->decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
        return TRUE;
    }
    // WebKit does not tell which frame a navigation action moves. Frames may go anywhere; the
    // top frame's next document is judged when its answer arrives, before anything of it runs.
    return FALSE;
}

void Page_guard::decide_response(WebKitResponsePolicyDecision* decision) {
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    const char* uri = webkit_uri_response_get_uri(response);
    WebKitPolicyDecision* policy = WEBKIT_POLICY_DECISION(decision);
    // A top-frame document with no URI, or for a page without an origin, is refused like one from
    // another origin.
    if (webkit_response_policy_decision_is_main_frame_main_resource(decision) &&
        !(origin_ && uri != nullptr && origin_->holds(uri))) {
        refuse(Refusal::navigation, "the window's move to " + logged(uri));
        webkit_policy_decision_ignore(policy);
    } else if (is_attachment(response) ||
               !webkit_response_policy_decision_is_mime_type_supported(decision)) {
        refuse(Refusal::download, "a download of " + logged(uri));
        webkit_policy_decision_ignore(policy);
    } else {
        webkit_policy_decision_use(policy);
    }
}

void Page_guard::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer guard) {
    auto* self = static_cast<Page_guard*>(guard);
    // A redirect of the top frame elsewhere ends its load at once. A document that got in all
    // the same (one WebKit asked nothing about) is stopped, and neither the bridge nor the
    // library's scripts serve it.
    if ((event == WEBKIT_LOAD_REDIRECTED || event == WEBKIT_LOAD_COMMITTED) &&
        !self->shows_page()) {
        self->refuse(Refusal::navigation,
                     "the window's move to " + logged(webkit_web_view_get_uri(self->view_)));
        webkit_web_view_stop_loading(self->view_);
    }
}

bool Page_guard::shows_page() const {
    const char* uri = webkit_web_view_get_uri(view_);
    // A null URI or a missing origin means the page is not shown.
    return origin_ && uri != nullptr && origin_->holds(uri);
}

void Page_guard::refuse(Refusal kind, const std::string& what) {
    // One flag per kind, indexed by the enum's value; count sizes the array.
    bool& logged_before = logged_[static_cast<std::size_t>(kind)];
    if (!logged_before) {
        logged_before = true;
        library_log("refused for the page of " + origin_text_ + ": " + what +
                    " (told once a page)");
    }
}

}  // namespace tarnis_fact
