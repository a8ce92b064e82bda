// Databases. Node: queryRecords over 5,000 records × 12 properties (a filter, a search and two sorts) beside
// the floor, a plain filter + sort with the same collator over texts computed beforehand.
// With VUSK_HARNESS set, also in Chromium: a 5,000-record card's refresh to paint, and the first catalogue
// scan over 1,000 pages beside listBoards({ includeCards: true }) alone, in ms.
// Run: node bench/databases.bench.mjs   or   VUSK_HARNESS=build/brask-loft-harness node bench/databases.bench.mjs
import { NAME, databaseBody, propertyText, queryRecords, readDatabase } from '../ui/js/core/database-model.js';
import { newBoard } from '../ui/js/core/format.js';

const TYPES = ['text', 'number', 'date', 'checkbox', 'select', 'multi', 'url', 'text', 'number', 'text', 'select', 'date'];

function bigDatabase(records = 5000) {
  const properties = TYPES.map((type, i) => ({ id: `p${i}`, name: `Campo ${i}`, type,
    ...(type === 'select' || type === 'multi' ? { options: ['Norte', 'Sul', 'Leste', 'Oeste'] } : {}) }));
  const value = (type, n) => {
    switch (type) {
      case 'number': return (n * 7919) % 10007;
      case 'date': return `20${10 + (n % 15)}-0${1 + (n % 9)}-1${n % 10}`;
      case 'checkbox': return n % 3 === 0 || undefined;
      case 'select': return ['Norte', 'Sul', 'Leste', 'Oeste'][n % 4];
      case 'multi': return [['Norte'], ['Sul', 'Leste'], []][n % 3];
      case 'url': return `https://exemplo.com/${n}`;
      default: return `Valor ${n % 97} de São Paulo ${n}`;
    }
  };
  const list = Array.from({ length: records }, (_, n) => {
    const values = {};
    properties.forEach((p, i) => {
      const v = value(p.type, n + i);
      if (v !== undefined && !(Array.isArray(v) && !v.length)) values[p.id] = v;
    });
    return { id: `r_${n}`, name: `Registro ${(n * 31) % records}`, values };
  });
  return { version: 1, name: 'Grande', properties, records: list, view: { id: 'v' } };
}

function nodeBench() {
  const data = readDatabase(JSON.stringify(bigDatabase()));
  const entry = { id: 'db', path: [], page: 'P', data };
  const catalog = new Map([['db', entry]]);
  const fields = [NAME, ...data.properties];
  const view = { ...data.view, filters: [{ field: 'p4', operator: 'equals', value: 'sul' }], match: 'all',
    sort: [{ field: 'p1', direction: 'desc' }, { field: 'name', direction: 'asc' }] };
  const collator = new Intl.Collator('pt-BR', { numeric: true, sensitivity: 'base' });
  const fold = (text) => text.normalize('NFD').replace(/\p{M}/gu, '').toLocaleLowerCase('pt-BR');
  const texts = data.records.map((record) => ({ record, n: record.values.p1, name: record.name, select: fold(record.values.p4 ?? ''),
    all: fields.map((f) => fold(f.id === 'name' ? record.name : propertyText(record.values[f.id]))) }));
  const floor = () => texts.filter((r) => r.select === 'sul' && r.all.some((t) => t.includes('paulo')))
    .sort((a, b) => (b.n ?? -Infinity) - (a.n ?? -Infinity) || collator.compare(a.name, b.name));
  const query = () => queryRecords([entry], fields, view, catalog, 'paulo');
  // The best of many runs: on a shared machine the minimum is the figure least stretched by other work.
  const time = (fn) => {
    for (let i = 0; i < 3; i += 1) fn();
    let best = Infinity;
    for (let i = 0; i < 40; i += 1) {
      const started = performance.now();
      fn();
      best = Math.min(best, performance.now() - started);
    }
    return best;
  };
  const base = time(floor);
  const ours = time(query);
  console.log(`filter + sort over precomputed texts, 5,000 records: ${base.toFixed(1)} ms (floor)`);
  console.log(`queryRecords, 5,000 records × 12 properties: ${ours.toFixed(1)} ms (${(ours / base).toFixed(2)} × floor)`);
}

async function browserBench() {
  const { openBenchPage, writePages } = await import('./bench-page.mjs');
  const { page, stop } = await openBenchPage();
  try {
    await writePages(page, 1000, (p) => {
      const board = newBoard(`Página ${p}`);
      board.cards.push({ id: `db_${p}`, type: 'database', x: 0, y: 0, w: 624, h: 336, props: {},
        body: databaseBody(bigDatabase(p % 100 === 0 ? 200 : 5)) });
      for (let i = 0; i < 4; i += 1) board.cards.push({ id: `n_${p}_${i}`, type: 'note', x: 700, y: i * 200, w: 288, h: 192, props: {}, body: `nota ${i}` });
      return board;
    });
    const scan = await page.evaluate(async () => {
      const ws = await import('/js/core/workspace.js');
      const { bus } = await import('/js/core/bus.js');
      const { databaseCatalog } = await import('/js/core/databases.js');
      let started = performance.now();
      await ws.listBoards({ includeCards: true });
      const floor = performance.now() - started;
      bus.emit('objects:changed');
      started = performance.now();
      const catalog = await databaseCatalog();
      return { floor, scan: performance.now() - started, size: catalog.size };
    });
    console.log(`listBoards({ includeCards: true }) over 1,000 pages: ${scan.floor.toFixed(0)} ms (floor)`);
    console.log(`catalogue scan, ${scan.size} databases: ${scan.scan.toFixed(0)} ms (${(scan.scan / scan.floor).toFixed(2)} × floor)`);
    const body = databaseBody(bigDatabase());
    const paint = await page.evaluate(async (text) => {
      const ws = await import('/js/core/workspace.js');
      const canvas = await import('/js/canvas/canvas.js');
      const card = ws.addCard({ type: 'database', x: 40, y: 40, w: 900, h: 600, body: text, props: { databaseAutoExpand: 'false' } });
      ws.commit('bench');
      canvas.renderBoard();
      const el = () => document.querySelector(`.card[data-id="${card.id}"] .db-count`);
      const waitFor = (check) => new Promise((resolve) => {
        const step = () => (check() ? resolve() : requestAnimationFrame(step));
        step();
      });
      await waitFor(() => el()?.textContent.includes('5000'));
      const { bus } = await import('/js/core/bus.js');
      const runs = [];
      for (let i = 0; i < 7; i += 1) {
        el().textContent = '';
        const started = performance.now();
        bus.emit('databases:changed');
        await waitFor(() => el().textContent !== '');
        runs.push(performance.now() - started);
      }
      const rows = document.querySelectorAll(`.card[data-id="${card.id}"] tbody tr`).length;
      return { best: Math.min(...runs), rows };
    }, body);
    console.log(`5,000-record card, refresh to paint: ${paint.best.toFixed(1)} ms, best of 7 (${paint.rows} rows in the page)`);
  } finally {
    await stop();
  }
}

nodeBench();
if (process.env.VUSK_HARNESS) await browserBench();
