/*
 * Produces the JavaScript injected into pages and the texts the host sends back to them.
 * ipc_script defines the keyed post channel and the callback table; global_api_script builds
 * window.__CORVANE__ on top of it, so it must be injected after it. dispatch_script and reply_text
 * turn host values into what those scripts read.
 */
#include "host/page_scripts.h"

#include <fmt/format.h>

namespace corvane::host {

// The key is placed inside single quotes in the script, so it must hold no quote or backslash, as
// new_caller_key's hex digits do. Doubled braces are fmt's escape for literal braces.
std::string ipc_script(std::string_view caller_key) {
  return fmt::format(R"js((() => {{
  if (window.__CORVANE_IPC__ || !window.webkit || !window.webkit.messageHandlers.corvane) return;
  const channel = window.webkit.messageHandlers.corvane;
  // Bound before any page script runs: none can replace it to read the key.
  const postMessage = channel.postMessage.bind(channel);
  const key = '{}';
  const callbacks = new Map();
  let nextCallback = 1;
  const ipc = Object.freeze({{
    post(text) {{
      return postMessage(key + text);
    }},
    invoke(cmd, args = {{}}) {{
      return ipc.post(JSON.stringify({{ cmd, args }})).then((text) => {{
        const answer = JSON.parse(text);
        if ('error' in answer) throw answer.error;
        return answer.value;
      }});
    }},
    callback(fn) {{
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    }},
    uncallback(id) {{
      callbacks.delete(id);
    }},
    dispatch(id, payload) {{
      const fn = callbacks.get(id);
      if (fn) fn(payload);
    }},
  }});
  Object.defineProperty(window, '__CORVANE_IPC__', {{ value: ipc }});
}})();)js",
                     caller_key);
}

// A plain string rather than a fmt template, so its braces are single. listen registers the
// handler as a callback before asking the host, and the function it returns removes the callback
// before unlistening.
std::string_view global_api_script() {
  return R"js((() => {
  const ipc = window.__CORVANE_IPC__;
  if (!ipc || window.__CORVANE__) return;
  const invoke = (cmd, args) => ipc.invoke(cmd, args);
  const listen = async (event, handler) => {
    const callback = ipc.callback(handler);
    const eventId = await invoke('plugin:event|listen', { event, handler: callback });
    return async () => {
      ipc.uncallback(callback);
      await invoke('plugin:event|unlisten', { event, eventId });
    };
  };
  Object.defineProperty(window, '__CORVANE__', {
    value: {
      core: Object.freeze({ invoke, transformCallback: (fn) => ipc.callback(fn) }),
      event: Object.freeze({ listen, emit: (event, payload) => invoke('plugin:event|emit', { event, payload }) }),
      app: Object.freeze({ getName: () => invoke('plugin:app|name'), getVersion: () => invoke('plugin:app|version') }),
    },
  });
})();)js";
}

std::string dispatch_script(std::int64_t handler, const nlohmann::ordered_json& payload) {
  // The payload is dumped as JSON, which is also a valid JavaScript expression; invalid UTF-8 is
  // replaced instead of throwing.
  return fmt::format("window.__CORVANE_IPC__ && window.__CORVANE_IPC__.dispatch({}, {});", handler,
                     payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string reply_text(bool ok, const nlohmann::json& value) {
  // An ok value 5 gives {"value":5}, and a failure "no" gives {"error":"no"}, which invoke throws.
  const nlohmann::json answer = ok ? nlohmann::json{{"value", value}} : nlohmann::json{{"error", value}};
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace corvane::host
