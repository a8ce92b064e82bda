// Renders a 1 MiB note body with the card renderer and with markdown-it (the peer) and prints MB/s for each.
// Run: node bench/markdown.bench.mjs
import MarkdownIt from 'markdown-it';
import { renderMarkdown } from '../ui/js/core/markdown.js';

function noteBody(bytes) {
  const blocks = [
    '# Plano da semana\n',
    'Texto com **negrito**, *itálico*, `código` e um [link](https://example.com/a) para [[Outra página]].\n',
    '- [ ] tarefa aberta\n- [x] tarefa feita\n  - sub item com #ff8800\n',
    '| coluna | valor |\n|---|--:|\n| a | 1 |\n| b | 2 |\n',
    '> uma citação\n> em duas linhas\n',
    '```\nconst x = 1;\n```\n',
    '1. primeiro\n2. segundo\n',
    '',
  ];
  let out = '';
  for (let i = 0; out.length < bytes; i++) out += blocks[i % blocks.length] + '\n';
  return out.slice(0, bytes);
}

function measure(name, fn, text) {
  for (let i = 0; i < 3; i++) fn(text);
  const runs = 10;
  const started = performance.now();
  for (let i = 0; i < runs; i++) fn(text);
  const seconds = (performance.now() - started) / 1000;
  const mbps = (text.length * runs) / (1024 * 1024) / seconds;
  console.log(`${name.padEnd(16)} ${mbps.toFixed(1)} MB/s`);
  return mbps;
}

const text = noteBody(1024 * 1024);
const md = new MarkdownIt({ html: false, linkify: true });
const ours = measure('renderMarkdown', (t) => renderMarkdown(t, { alignOrderedLists: true }), text);
const peer = measure('markdown-it', (t) => md.render(t), text);
console.log(`ratio (ours / markdown-it): ${(ours / peer).toFixed(2)}`);
