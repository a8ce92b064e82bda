// What the editor takes from features built elsewhere on the page, filled by their modules when they start.
// Each is optional: without it the editor simply goes without that feature.
export const editorHooks = {
  // ({anchor, label, color, onApply(color), onClose()}) → {close()}: the custom colour editor of a palette.
  colorEditor: null,
};
