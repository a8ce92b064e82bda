// The canvas's shared state: the selected card ids and the active tool with its interaction flags. Apart from
// the drawing, so the gesture code can read it without importing the renderer.
export const selection = new Set();
export const state = { tool: 'select', interacting: false, space: false, lineVariant: 'arrow' };
