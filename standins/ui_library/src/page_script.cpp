#include "page_script.h"

#include <glib.h>
#include <json/writer.h>

#include <memory>

namespace tarnis_fact {

namespace {

// Every message carries {op, name, body}; the library answers callService and
// callServiceAsync with the service's result text, or rejects them when the helper's
// communication centre is not reachable.
constexpr char page_script[] = R"js((() => {
  "use strict";
  const messageHandlers = window.webkit && window.webkit.messageHandlers;
  const channel = messageHandlers && messageHandlers.tarnis;
  if (!channel || window.tarnis) {
    return;
  }
  // Texts cross as they are; anything else as its JSON text.
  const text = (value) => {
    if (typeof value === "string") {
      return value;
    }
    if (value === undefined || value === null) {
      return "";
    }
    return JSON.stringify(value) ?? "";
  };
  const post = (op, name, body) => channel.postMessage({op, name: text(name), body: text(body)});
  const subscriptions = new Map();
  const deliver = (name, body) => {
    for (const handler of [...(subscriptions.get(name) || [])]) {
      try {
        handler(body, name);
      } catch (error) {
        console.error(error);
      }
    }
  };
  Object.defineProperty(window, "__tarnisDeliverBroadcast", {value: deliver});
  Object.defineProperty(window, "tarnis", {
    enumerable: true,
    value: Object.freeze({
      callHost(functionName, jsonText) {
        post("callHost", functionName, jsonText);
      },
      callService(name, body) {
        return post("callService", name, body);
      },
      callServiceAsync(name, body) {
        return post("callServiceAsync", name, body);
      },
      sendBroadcast(name, body) {
        post("sendBroadcast", name, body);
      },
      onBroadcast(name, handler) {
        if (typeof handler !== "function") {
          throw new TypeError("tarnis.onBroadcast needs a function");
        }
        const key = text(name);
        const handlers = subscriptions.get(key);
        if (handlers) {
          handlers.push(handler);
          return Promise.resolve();
        }
        const added = [handler];
        subscriptions.set(key, added);
        // Refused (no communication centre yet): a later onBroadcast asks again.
        return post("onBroadcast", key, "").catch((error) => {
          if (subscriptions.get(key) === added) {
            subscriptions.delete(key);
          }
          throw error;
        });
      },
    }),
  });
})();
)js";

struct G_free {
    void operator()(void* block) const { g_free(block); }
};

// A JSON string literal is a JavaScript one; jsoncpp escapes every character beyond ASCII,
// U+2028 and U+2029 included. Broken UTF-8 is repaired first so no byte reaches the script raw.
std::string js_string(std::string_view utf8) {
    const std::unique_ptr<gchar, G_free> valid(
        g_utf8_make_valid(utf8.data(), static_cast<gssize>(utf8.size())));
    return Json::valueToQuotedString(valid.get());
}

}  // namespace

const char* injected_page_script() {
    return page_script;
}

std::string page_call_script(std::string_view function, std::string_view parameter) {
    return "void window[" + js_string(function) + "](" + js_string(parameter) + ");";
}

std::string broadcast_delivery_script(std::string_view name, std::string_view body) {
    return "void window.__tarnisDeliverBroadcast?.(" + js_string(name) + ", " + js_string(body) +
           ");";
}

}  // namespace tarnis_fact
