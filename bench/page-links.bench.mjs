// The link completion's time per keystroke over 5,000 pages, in headless Chromium against the harness in
// browser mode (the pages on the page's own disk, so the figure is the completion's, not the bridge's): the
// page list is loaded once, then each key re-renders the list. Peer: the same input events on a bare field
// without completion; the completion's own share is the difference. Goal: ≤ 4 ms per keystroke.
// Run: VUSK_HARNESS=build-test/brask-loft-harness node bench/page-links.bench.mjs
import { startHarness, openBrowser } from '../tests/browser/harness.mjs';

const harness = await startHarness({ browserMode: true });
const browser = await openBrowser();
const words = ['Reunião', 'Projeto', 'Ação', 'Viagem', 'Receita', 'Leitura', 'Estudo', 'Compras', 'Ideias', 'Plano'];

try {
  const page = await browser.freshPage();
  await page.goto(harness.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  await page.evaluate(async (names) => {
    const { api } = await import('/js/core/api.js');
    const { serializeBoard } = await import('/js/core/format.js');
    for (let top = 0; top < 50; top++) {
      for (let sub = -1; sub < 99; sub++) {
        const i = top * 100 + sub + 1;
        const dir = sub < 0 ? `t${top}` : `t${top}/s${sub}`;
        await api.mkdir(dir);
        await api.writeText(`${dir}/board.md`, serializeBoard({ id: `b${i}`, title: `${names[i % 10]} ${i}`,
          created: '2026-01-01T00:00:00Z', intro: '', meta: {}, cards: [] }));
      }
    }
  }, words);
  const result = await page.evaluate(async () => {
    const { enhancePageLinks } = await import('/js/editor/page-links.js');
    const field = document.createElement('textarea');
    const bare = document.createElement('textarea');
    Object.assign(field.style, { position: 'fixed', left: '40px', top: '40px', width: '400px' });
    Object.assign(bare.style, { position: 'fixed', left: '40px', top: '140px', width: '400px' });
    document.body.append(field, bare);
    enhancePageLinks(field);
    const type = (el, text) => {
      el.focus();
      el.value = text;
      el.setSelectionRange(text.length, text.length);
      const t0 = performance.now();
      el.dispatchEvent(new Event('input', { bubbles: true }));
      el.getBoundingClientRect();
      document.querySelector('.page-suggestions')?.getBoundingClientRect();
      return performance.now() - t0;
    };
    type(field, 'Notas de hoje com [[');
    const loaded = performance.now();
    while (!document.querySelector('.page-suggestion')) await new Promise((r) => setTimeout(r, 20));
    const loadMs = performance.now() - loaded;
    // A long note before the link, and queries from broad to matching nothing (the whole list is scanned).
    const before = `${'Uma linha de texto com `código` e **negrito**.\n'.repeat(40)}Ver [[`;
    const queries = ['', 'a', 'ac', 'aca', 'acao', 'acao 4', 'acao 49', 'acao 499', 'zzz', 'zzzz', '/t4', '/t4/s9'];
    const ours = [];
    const peer = [];
    for (let round = 0; round < 20; round++) {
      // One field at a time, so that the completion keeps its focus through a round.
      for (const q of queries) ours.push(type(field, before + q));
      for (const q of queries) peer.push(type(bare, before + q));
    }
    const stats = (list) => {
      const s = [...list].sort((a, b) => a - b);
      return { median: s[Math.floor(s.length / 2)], p95: s[Math.floor(s.length * 0.95)], max: s.at(-1) };
    };
    return { loadMs, ours: stats(ours), peer: stats(peer), pages: document.querySelectorAll('.page-suggestion').length };
  });
  const f = (n) => n.toFixed(2);
  console.log(`5000 pages loaded once in ${result.loadMs.toFixed(0)} ms`);
  console.log(`peer, a bare field: median ${f(result.peer.median)} ms, p95 ${f(result.peer.p95)} ms per keystroke`);
  console.log(`completion: median ${f(result.ours.median)} ms, p95 ${f(result.ours.p95)} ms, slowest ${f(result.ours.max)} ms per keystroke; ratio of medians ${(result.ours.median / result.peer.median).toFixed(2)}`);
  console.log(`@bench\tlink completion per keystroke, 5000 pages\t${f(result.ours.median)} ms\tbare field\t${f(result.peer.median)} ms\t${(result.ours.median / result.peer.median).toFixed(2)}`);
  console.log(`the completion's own share: ${f(result.ours.median - result.peer.median)} ms per keystroke (goal ≤ 4 ms)`);
} finally {
  await browser.stop();
  await harness.stop();
}
