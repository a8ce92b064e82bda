// Spell highlighting of rendered views (given the view and its edit action) and of editor mirrors (given the
// mirror and its field). Until spell checking on the page is wired in, registering does nothing and checking
// counts as off.
export function observeSpellView() {
  return { dispose() {} };
}

export function observeSpellMirror() {
  return { dispose() {} };
}

export function spellCheckingOn() {
  return false;
}
