/*
 * Returns page script that does nothing when the global API is missing or already has shell, so
 * running it twice adds nothing. Its click listener runs in the capture phase, skips clicks
 * another handler has already prevented, and handles only the primary button.
 */
#include "config/shell_page_script.h"

namespace corvane::config {

std::string_view shell_page_script() {
  return R"js((() => {
  const api = window.__CORVANE__;
  if (!api || api.shell) return;
  const open = (path, openWith) => window.__CORVANE_IPC__.invoke('plugin:shell|open', { path, with: openWith });
  Object.defineProperty(api, 'shell', { value: Object.freeze({ open }), enumerable: true });
  const external = /^(https?:\/\/|mailto:|tel:)/;
  document.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const link = event.target instanceof Element ? event.target.closest('a') : null;
    if (!link || !link.href || link.target !== '_blank' || !external.test(link.href)) return;
    event.preventDefault();
    open(link.href).catch((error) => console.error(error));
  }, true);
})();)js";
}

}  // namespace corvane::config
