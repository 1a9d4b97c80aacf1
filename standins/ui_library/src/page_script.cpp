#include "page_script.h"

#include <glib.h>
#include <json/writer.h>

#include <memory>

namespace tarnis_fact {

namespace {

// Each call crosses as the event "tarnis:call" whose detail is {id, op, name, body} as JSON
// text; id 0 wants no answer. The channel gets {op, name, body, url}, url being the sender's
// document as the library's world sees it (the page cannot alter that world's location), and
// its answer crosses back as "tarnis:answer" with {id, ok, value}.
constexpr char bridge_script[] = R"js((() => {
  "use strict";
  const messageHandlers = window.webkit && window.webkit.messageHandlers;
  const channel = messageHandlers && messageHandlers.tarnis;
  if (!channel) {
    return;
  }
  const answer = (id, ok, value) => {
    if (id !== 0) {
      document.dispatchEvent(
          new CustomEvent("tarnis:answer", {detail: JSON.stringify({id, ok, value})}));
    }
  };
  document.addEventListener("tarnis:call", (event) => {
    let call = null;
    try {
      call = JSON.parse(event.detail);
    } catch {
      return;
    }
    if (!call || !Number.isSafeInteger(call.id) || typeof call.op !== "string" ||
        typeof call.name !== "string" || typeof call.body !== "string") {
      return;
    }
    channel.postMessage({op: call.op, name: call.name, body: call.body, url: location.href})
        .then((value) => answer(call.id, true, typeof value === "string" ? value : ""),
              (error) => answer(call.id, false, String(error && error.message || error)));
  });
})();
)js";

// The library answers callService and callServiceAsync with the service's result text, or
// rejects them when the helper's communication centre is not reachable.
constexpr char page_script[] = R"js((() => {
  "use strict";
  if (window.tarnis) {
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
  const waiting = new Map();
  let lastId = 0;
  const send = (id, op, name, body) => {
    const detail = JSON.stringify({id, op, name: text(name), body: text(body)});
    document.dispatchEvent(new CustomEvent("tarnis:call", {detail}));
  };
  const post = (op, name, body) => send(0, op, name, body);
  const ask = (op, name, body) => new Promise((resolve, reject) => {
    const id = ++lastId;
    waiting.set(id, {resolve, reject});
    send(id, op, name, body);
  });
  document.addEventListener("tarnis:answer", (event) => {
    let answer = null;
    try {
      answer = JSON.parse(event.detail);
    } catch {
      return;
    }
    const settle = answer && waiting.get(answer.id);
    if (!settle) {
      return;
    }
    waiting.delete(answer.id);
    if (answer.ok) {
      settle.resolve(answer.value);
    } else {
      settle.reject(new Error(answer.value));
    }
  });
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
        return ask("callService", name, body);
      },
      callServiceAsync(name, body) {
        return ask("callServiceAsync", name, body);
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
        return ask("onBroadcast", key, "").then(() => undefined, (error) => {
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

const char* injected_bridge_script() {
    return bridge_script;
}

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
