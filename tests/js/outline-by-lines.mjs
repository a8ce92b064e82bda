// A plain reader of topics outlines: the text split into lines and each line tried against expressions, as the
// grammar reads. Slow and simple on purpose; the fast reader of core/outliner.js must give the same rows.
const BULLET = /^([ \t]*)(-|\+|\*|\d+[.)])([ \t]+)([\s\S]*)$/;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const BLANK = /^\s*$/;
const HIGHLIGHT_TAIL = '\n<!-- vusk:highlight -->';

const columnsOf = (blanks) => blanks.replace(/\t/g, '    ').length;
const leading = (line) => columnsOf(/^[ \t]*/.exec(line)[0]);
const dedent = (line, count) => line.replace(/\t/g, '    ').replace(new RegExp(`^ {0,${count}}`), '');
const closes = (line, fence) => {
  const trimmed = line.trim();
  return trimmed.length >= fence.length && [...trimmed].every((c) => c === fence[0]);
};

export function outlineByLines(source) {
  if (!source) return [];
  const lines = source.replace(/\r\n?/g, '\n').split('\n');
  const rows = [];
  const levels = [];
  let i = 0;
  while (i < lines.length) {
    const bullet = BULLET.exec(lines[i]);
    if (bullet) {
      const [, indent, marker, spacing, content] = bullet;
      const width = columnsOf(indent);
      while (levels.length && levels.at(-1) > width) levels.pop();
      if (!levels.length || levels.at(-1) < width) levels.push(width);
      const taken = [lines[i]];
      const texts = [content];
      i += 1;
      const fence = FENCE.exec(content);
      if (fence) {
        const offset = width + marker.length + columnsOf(spacing);
        while (i < lines.length && leading(lines[i]) >= offset) {
          taken.push(lines[i]);
          texts.push(dedent(lines[i], offset));
          i += 1;
          if (closes(lines[i - 1], fence[1])) break;
        }
      }
      while (i < lines.length && !BULLET.test(lines[i]) && !BLANK.test(lines[i]) && leading(lines[i]) > width) {
        taken.push(lines[i]);
        texts.push(dedent(lines[i], width + marker.length + 1));
        i += 1;
      }
      let text = texts.join('\n');
      const highlight = text.endsWith(HIGHLIGHT_TAIL);
      if (highlight) text = text.slice(0, -HIGHLIGHT_TAIL.length);
      rows.push({ marker, depth: levels.length - 1, text, highlight, line: i - taken.length, columns: width,
        raw: taken.join('\n') });
      continue;
    }
    const start = i;
    i += 1;
    if (!BLANK.test(lines[start])) {
      levels.length = 0;
      const fence = FENCE.exec(lines[start]);
      if (fence) {
        while (i < lines.length && !closes(lines[i++], fence[1]));
      } else {
        while (i < lines.length && !BLANK.test(lines[i]) && !BULLET.test(lines[i]) && !FENCE.test(lines[i])) i += 1;
      }
    }
    const text = lines.slice(start, i).join('\n');
    rows.push({ marker: null, depth: 0, text, highlight: false, line: start, columns: 0, raw: text });
  }
  return rows;
}
