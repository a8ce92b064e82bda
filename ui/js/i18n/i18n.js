// Interface language: Portuguese texts are the keys; the choice takes effect when the page loads.

export const languages = [
  ['pt-BR', 'Português (Brasil)'],
  ['en-US', 'English (United States)'],
  ['es', 'Español'],
  ['fr', 'Français'],
  ['zh-CN', '简体中文'],
  ['ru', 'Русский'],
];

const STORAGE_KEY = 'bras:interface-language';

function storedLanguage() {
  try {
    const id = globalThis.localStorage?.getItem(STORAGE_KEY);
    if (languages.some(([known]) => known === id)) return id;
  } catch {
    // Storage unavailable: the source language.
  }
  return 'pt-BR';
}

// Read once: a change is stored and followed by a reload.
const current = storedLanguage();
const column = languages.findIndex(([id]) => id === current) - 1;
// The catalog is loaded only for a language other than the source one; the modules that import this one
// wait for it.
const catalogMessages = column >= 0 ? (await import('./catalog.js')).catalogMessages : null;

export function interfaceLanguage() {
  return current;
}

export function t(message, fields) {
  let text = message;
  if (column >= 0) {
    const translated = catalogMessages().get(message)?.[column];
    if (translated) text = translated;
  }
  if (fields == null) return text;
  return text.replace(/\{(\w+)\}/g, (placeholder, name) =>
    fields[name] == null ? placeholder : String(fields[name]));
}

export function loadInterfaceLanguage() {
  document.documentElement.lang = current;
  // The desktop web view draws date and time fields in its own language: hand it this one.
  globalThis.__VUSK_SHELL__?.interfaceLanguage?.(current).catch(() => {});
  for (const el of document.querySelectorAll('[aria-label], [title]')) {
    for (const attr of ['aria-label', 'title']) {
      const value = el.getAttribute(attr);
      if (value) el.setAttribute(attr, t(value));
    }
  }
}

export function saveInterfaceLanguage(id) {
  if (!languages.some(([known]) => known === id)) return;
  localStorage.setItem(STORAGE_KEY, id);
}
