// The graph panel on a workspace-sized graph (5,000 pages, 20,000 links; 4,500 points and 5,200 edges in the
// three-dimensional view) in headless Chromium against the harness. The graph answer is generated in the page,
// so only the views are measured. Prints, each beside the floor (a bare canvas loop drawing the same dots and
// lines every frame): points-view frame times over 3 s of pan and wheel zoom (median, p95) and the exact
// repaint after rest; the 3D view's frame time while turning; the heap before opening and after closing.
// Run: VUSK_HARNESS=build/brask-loft-harness node bench/graph-view.bench.mjs
import { startHarness, openBrowser } from '../tests/browser/harness.mjs';

const harness = await startHarness({ browserMode: true });
const browser = await openBrowser();
const ROUNDS = 5;
try {
  const page = await browser.freshPage();
  const cdp = await page.context().newCDPSession(page);
  await page.goto(harness.url);
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };
  await page.evaluate(async () => {
    const { api } = await import('/js/core/api.js');
    let seed = 7;
    const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    const make = (spatial) => {
      const pages = 5000;
      const objects = spatial ? 20000 : 0;
      const nodes = [];
      for (let i = 0; i < pages; i++) {
        const angle = rnd() * Math.PI * 2;
        const r = Math.sqrt(rnd()) * 4000;
        nodes.push({ kind: 'folder', label: `Página ${i}`, path: i ? [`p${i % 40}`, `q${i}`] : [], cluster: i % 6,
          radius: 3 + rnd() * 8, x: spatial ? 0 : Math.cos(angle) * r, y: spatial ? 0 : Math.sin(angle) * r,
          created: String(1600000000000 + i * 1000) });
      }
      for (let i = 0; i < objects; i++) {
        nodes.push({ kind: 'object', label: `Nota ${i}`, path: [], cardId: `c${i}`, cardType: 'note', cluster: 0,
          orbitParent: i % pages, radius: 6, x: 0, y: 0, created: String(1600000000000 + i * 10) });
      }
      const edges = [];
      for (let i = 1; i < pages; i++) edges.push({ source: Math.floor(rnd() * i), target: i, kind: 'folder' });
      while (edges.length < 20000) {
        const a = Math.floor(rnd() * pages);
        const b = Math.floor(rnd() * pages);
        if (a !== b) edges.push({ source: a, target: b, kind: 'reference' });
      }
      const graph = { nodes, edges };
      if (spatial) graph.spatialPositions = nodes.map(() => [(rnd() - 0.5) * 3000, (rnd() - 0.5) * 600, (rnd() - 0.5) * 3000]);
      else graph.overviewEdges = edges.map((_, i) => i).filter((i) => i % 9 === 0);
      return graph;
    };
    const graphs = { points: make(false), spatial: make(true) };
    api.graph = async (current, options) => structuredClone(options.spatial ? graphs.spatial : graphs.points);
    window.benchGraphs = graphs;
  });
  const before = await heap();

  // The same dots and edges, drawn from scratch every frame: the floor.
  const floor = () => page.evaluate(async () => {
    const { nodes, edges, overviewEdges } = window.benchGraphs.points;
    const canvas = document.createElement('canvas');
    canvas.width = 1280;
    canvas.height = 756;
    Object.assign(canvas.style, { position: 'fixed', inset: '0', zIndex: 99999 });
    document.body.append(canvas);
    const ctx = canvas.getContext('2d');
    const frames = [];
    let last = performance.now();
    const end = last + 3000;
    let cam = { x: 640, y: 378, s: 0.09 };
    await new Promise((resolve) => {
      const step = (now) => {
        frames.push(now - last);
        last = now;
        cam = { x: cam.x - 3, y: cam.y - 1, s: cam.s * ((now % 1000) < 500 ? 1.002 : 0.998) };
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.fillStyle = '#15171c';
        ctx.fillRect(0, 0, 1280, 756);
        ctx.setTransform(cam.s, 0, 0, cam.s, cam.x, cam.y);
        ctx.beginPath();
        for (const e of overviewEdges) {
          ctx.moveTo(nodes[edges[e].source].x, nodes[edges[e].source].y);
          ctx.lineTo(nodes[edges[e].target].x, nodes[edges[e].target].y);
        }
        ctx.strokeStyle = '#59606e';
        ctx.lineWidth = 0.65 / cam.s;
        ctx.stroke();
        ctx.fillStyle = '#a78bfa';
        ctx.beginPath();
        for (const n of nodes) {
          ctx.moveTo(n.x + n.radius, n.y);
          ctx.arc(n.x, n.y, n.radius, 0, Math.PI * 2);
        }
        ctx.fill();
        if (now < end) requestAnimationFrame(step);
        else resolve();
      };
      requestAnimationFrame(step);
    });
    canvas.remove();
    frames.sort((a, b) => a - b);
    return { median: frames[Math.floor(frames.length / 2)], p95: frames[Math.floor(frames.length * 0.95)] };
  });

  const pointsRun = () => page.evaluate(async () => {
    const stage = document.querySelector('.graph-stage');
    const rect = stage.getBoundingClientRect();
    const frames = [];
    let last = performance.now();
    const end = last + 3000;
    let i = 0;
    const at = { clientX: rect.left + 900, clientY: rect.top + 380, isPrimary: true, button: 1, pointerId: 9, bubbles: true };
    stage.dispatchEvent(new PointerEvent('pointerdown', at));
    let x = at.clientX;
    await new Promise((resolve) => {
      const step = (now) => {
        frames.push(now - last);
        last = now;
        i++;
        if (i % 2) {
          stage.dispatchEvent(new WheelEvent('wheel', { clientX: x, clientY: at.clientY, deltaY: (now % 1000) < 500 ? -8 : 8,
            bubbles: true, cancelable: true }));
        } else {
          x -= 4;
          stage.dispatchEvent(new PointerEvent('pointermove', { ...at, clientX: x }));
        }
        if (now < end) requestAnimationFrame(step);
        else resolve();
      };
      requestAnimationFrame(step);
    });
    stage.dispatchEvent(new PointerEvent('pointerup', { ...at, clientX: x }));
    frames.sort((a, b) => a - b);
    // The exact repaint once the camera rests: from the end of the last move to the repaint after 110 ms.
    const t0 = performance.now();
    await new Promise((r) => setTimeout(r, 111));
    const t1 = performance.now();
    await new Promise((r) => requestAnimationFrame(() => r()));
    const repaint = performance.now() - t1;
    return { median: frames[Math.floor(frames.length / 2)], p95: frames[Math.floor(frames.length * 0.95)], repaint, rest: t1 - t0 };
  });

  const spatialRun = () => page.evaluate(async () => {
    const frames = [];
    let last = performance.now();
    const end = last + 3000;
    const stage = document.querySelector('.graph-stage');
    const rect = stage.getBoundingClientRect();
    const at = { clientX: rect.left + 640, clientY: rect.top + 380, isPrimary: true, button: 0, pointerId: 8, bubbles: true };
    stage.dispatchEvent(new PointerEvent('pointerdown', at));
    let x = at.clientX;
    await new Promise((resolve) => {
      const step = (now) => {
        frames.push(now - last);
        last = now;
        x += 3;
        stage.dispatchEvent(new PointerEvent('pointermove', { ...at, clientX: x }));
        if (now < end) requestAnimationFrame(step);
        else resolve();
      };
      requestAnimationFrame(step);
    });
    stage.dispatchEvent(new PointerEvent('pointerup', { ...at, clientX: x }));
    frames.sort((a, b) => a - b);
    return { median: frames[Math.floor(frames.length / 2)], p95: frames[Math.floor(frames.length * 0.95)] };
  });

  const open = async (view) => {
    await page.evaluate((v) => localStorage.setItem('vusk:graph-view', v), view);
    await page.click('#graph-toggle');
    await page.waitForFunction(() => document.querySelector('.graph-legend')?.textContent.includes('5000 páginas'));
    await page.waitForTimeout(300);
  };
  const close = () => page.click('#graph-toggle');

  const med = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const rows = { floor: [], points: [], repaint: [], spatial: [] };
  for (let round = 0; round < ROUNDS; round++) {
    rows.floor.push(await floor());
    await open('points');
    const p = await pointsRun();
    rows.points.push(p);
    rows.repaint.push(p.repaint);
    await close();
    await open('spatial');
    rows.spatial.push(await spatialRun());
    await close();
  }
  const after = await heap();
  const f = { median: med(rows.floor.map((r) => r.median)), p95: med(rows.floor.map((r) => r.p95)) };
  const pts = { median: med(rows.points.map((r) => r.median)), p95: med(rows.points.map((r) => r.p95)) };
  const sp = { median: med(rows.spatial.map((r) => r.median)), p95: med(rows.spatial.map((r) => r.p95)) };
  const fmt = (r) => `median ${r.median.toFixed(1)} ms, p95 ${r.p95.toFixed(1)} ms`;
  console.log(`floor (bare canvas loop, same dots and edges): ${fmt(f)}`);
  console.log(`points view, pan and wheel zoom: ${fmt(pts)} (p95 ${(pts.p95 / f.p95).toFixed(2)}× the floor)`);
  console.log(`points view, exact repaint after rest: ${med(rows.repaint).toFixed(1)} ms`);
  console.log(`3D view while turning: ${fmt(sp)} (p95 ${(sp.p95 / f.p95).toFixed(2)}× the floor)`);
  console.log(`heap before opening ${(before / 2 ** 20).toFixed(1)} MiB, after closing ${(after / 2 ** 20).toFixed(1)} MiB ` +
    `(${((after / before - 1) * 100).toFixed(1)} %)`);
} finally {
  await browser.stop();
  await harness.stop();
}
