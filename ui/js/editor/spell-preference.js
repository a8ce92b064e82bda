// Whether this web view checks spelling: the user's preference, kept in local storage. The checker registers
// how a change is applied at once (marks removed, or a new scan).
const KEY = 'bras:spell-enabled';
let apply = null;

export function provideSpellingApply(fn) {
  apply = typeof fn === 'function' ? fn : null;
}

// Anything but a stored "false", and a storage that cannot be read, means on.
export function spellingPreference() {
  try {
    return globalThis.localStorage?.getItem(KEY) !== 'false';
  } catch {
    return true;
  }
}

export function saveSpellingPreference(value) {
  globalThis.localStorage.setItem(KEY, value ? 'true' : 'false');
  apply?.();
}
