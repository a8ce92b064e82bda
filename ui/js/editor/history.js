// The visual editor's own undo history: states {source, start, end}; typing in one run merges into one step.
export const HISTORY_LIMIT = 80;
export const MERGE_MS = 650;

export function editorHistory({ limit = HISTORY_LIMIT, mergeMs = MERGE_MS, now = () => Date.now() } = {}) {
  const undo = [];
  const redo = [];
  let typing = null;
  return {
    // `before` is the state the edit left; `typed` = {at, end} for a plain typed insertion at caret `at`.
    record(before, typed = null) {
      redo.length = 0;
      const time = now();
      const merge = typed && typing && typing.end === typed.at && time - typing.time < mergeMs;
      typing = typed ? { end: typed.end, time } : null;
      if (merge) return;
      undo.push(before);
      if (undo.length > limit) undo.shift();
    },
    undo(current) {
      typing = null;
      const state = undo.pop();
      if (state) redo.push(current);
      return state ?? null;
    },
    redo(current) {
      typing = null;
      const state = redo.pop();
      if (state) undo.push(current);
      return state ?? null;
    },
    get sizes() {
      return { undo: undo.length, redo: redo.length };
    },
  };
}
