/*
 * Builds the script text that the shell injects into every page. A fixed script has its
 * __TRANSPORT__ placeholder replaced by a JSON object made from the transport settings. The script
 * installs a frozen window.__VUSK_SHELL__ once, and returns at once if one is already there.
 * Commands go out as POST requests to ipcBase plus the encoded command name, carrying the
 * x-ipc-key header. Events reach callbacks registered through listen, either by long-polling
 * eventsUrl or through __emit. Files dropped from other programs are replayed as dragenter,
 * dragover and drop, and new-window or Ctrl/Shift link clicks go to openUrl.
 */
#include "shell_script.hpp"

#include <nlohmann/json.hpp>

namespace vusk {

namespace {

// Kept as one plain script (not a module): it runs at document start, before the page's own modules.
constexpr const char* kScript = R"JS(
(() => {
  'use strict';
  if (window.__VUSK_SHELL__) return;
  const T = __TRANSPORT__;
  const listeners = new Map();

  async function call(cmd, args, headers) {
    const init = { method: 'POST', headers: { 'x-ipc-key': T.key } };
    if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
      init.body = args;
      init.headers['content-type'] = 'application/octet-stream';
      for (const [k, v] of Object.entries(headers || {})) init.headers[k] = String(v);
    } else {
      init.body = JSON.stringify(args === undefined ? {} : args);
      init.headers['content-type'] = 'application/json';
    }
    let res;
    try {
      res = await fetch(T.ipcBase + encodeURIComponent(cmd), init);
    } catch (err) {
      throw String(err && err.message ? err.message : err);
    }
    const type = res.headers.get('content-type') || '';
    if (res.ok) {
      if (type.startsWith('application/octet-stream')) return new Uint8Array(await res.arrayBuffer());
      const text = await res.text();
      return text === '' ? null : JSON.parse(text);
    }
    // An error answer is one sentence as a JSON string: the promise rejects with the string itself.
    const text = await res.text();
    let sentence = text;
    try { const v = JSON.parse(text); sentence = typeof v === 'string' ? v : text; } catch (_) {}
    throw sentence;
  }

  function emit(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const cb of [...set]) {
      try { cb({ event, payload }); } catch (err) { setTimeout(() => { throw err; }); }
    }
  }

  async function pollEvents() {
    for (;;) {
      try {
        const res = await fetch(T.eventsUrl, { headers: { 'x-ipc-key': T.key } });
        if (res.ok) {
          const list = await res.json();
          for (const e of list) emit(e.event, e.payload);
        } else {
          await new Promise((r) => setTimeout(r, 1000));
        }
      } catch (_) {
        await new Promise((r) => setTimeout(r, 1000));
      }
    }
  }

  const shell = Object.freeze({
    invoke: (cmd, args, headers) => call(cmd, args, headers),
    listen: async (event, cb) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(cb);
      return () => { listeners.get(event)?.delete(cb); };
    },
    appVersion: async () => T.version,
    openUrl: (url) => call('__open', { url: String(url) }),
    reveal: (path) => call('__reveal', { path: String(path) }),
    // The page picture drawn by the shell itself (its view cannot read back a canvas it drew markup on).
    ...(T.pageImage ? { pageImage: (markup, options) => call('__page_image', { ...options, markup: String(markup) }) } : {}),
    // The image on the system clipboard (bytes or null): the paste event carries none from other programs.
    ...(T.clipboardImage ? { clipboardImage: () => call('__clipboard_image', {}) } : {}),
    // The interface language, for the engine's own texts and fields (dates, times) and navigator.language.
    ...(T.interfaceLanguage ? { interfaceLanguage: (language) => call('__interface_language', { language: String(language) }) } : {}),
    __emit: emit,
  });
  Object.defineProperty(window, '__VUSK_SHELL__', { value: shell, enumerable: false, configurable: false });

  // Files dropped from another program reach the page as a drop of those files at the drop point: the shell
  // names them and serves their bytes, since the web view hands the page neither for such a drop.
  listeners.set('shell-file-drop', new Set([async ({ payload }) => {
    const files = [];
    for (const [index, file] of (payload.files || []).entries()) {
      const bytes = await call('__dropped_file', { index });
      files.push(new File([bytes], file.name, { type: file.type }));
    }
    if (!files.length) return;
    const data = new DataTransfer();
    for (const file of files) data.items.add(file);
    const init = { bubbles: true, cancelable: true, composed: true, clientX: payload.x, clientY: payload.y, dataTransfer: data };
    const target = document.elementFromPoint(payload.x, payload.y) || document.body;
    for (const type of ['dragenter', 'dragover', 'drop']) target.dispatchEvent(new DragEvent(type, init));
  }]));
  if (T.eventsUrl) pollEvents();

  // Links that would open a new window, or clicked with Ctrl or Shift, go to the system's handler.
  const OPENABLE = /^(https?|mailto|tel):/i;
  window.addEventListener('click', (ev) => {
    if (ev.defaultPrevented || ev.button !== 0 || ev.metaKey || ev.altKey) return;
    const link = ev.composedPath().find((n) => n instanceof Element && n.localName === 'a');
    if (!link) return;
    const href = link.href;
    if (!href) return;
    const base = document.querySelector('base[target]');
    const target = link.getAttribute('target') || (base ? base.getAttribute('target') : '');
    if (target !== '_blank' && !ev.ctrlKey && !ev.shiftKey) return;
    if (!OPENABLE.test(href)) return;
    ev.preventDefault();
    shell.openUrl(href).catch(() => {});
  });
})();
)JS";

}  // namespace

// Copies the constant script on each call and substitutes the transport for the first
// __TRANSPORT__, so every call starts from the placeholder and different transports give
// independent texts.
std::string shell_script(const ShellTransport& transport) {
  // The three booleans become JSON true or false, and the script's spreads add pageImage,
  // clipboardImage and interfaceLanguage only when they are true. An empty events_url becomes "",
  // which is falsy, so pollEvents never starts and events arrive only through __emit.
  nlohmann::json t = {{"ipcBase", transport.ipc_base},
                      {"key", transport.key},
                      {"eventsUrl", transport.events_url},
                      {"version", transport.version},
                      {"pageImage", transport.page_image},
                      {"clipboardImage", transport.clipboard_image},
                      {"interfaceLanguage", transport.interface_language}};
  std::string script = kScript;
  const std::string marker = "__TRANSPORT__";
  // dump() gives compact JSON with strings escaped by JSON rules, and that text reads as a
  // JavaScript object literal, so the line becomes const T = {...}.
  script.replace(script.find(marker), marker.size(), t.dump());
  return script;
}

}  // namespace vusk
