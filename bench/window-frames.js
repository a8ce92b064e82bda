// The window zoom benchmark's measurements, run inside both pages (the program's and the bare one): a side
// gives zoomIn/zoomOut (one zoom bar step), wheelZoom(delta) and pan(delta) (one gesture event); each figure
// is in milliseconds from the page's own clock.
/* eslint-disable no-unused-vars */
const frames = {
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  frame: () => new Promise((resolve) => requestAnimationFrame(resolve)),
  // Until the page's thread has stayed free for 400 ms (timers on time); the moment it went quiet.
  async quiet(atLeast = 0) {
    const start = performance.now();
    let free = 0;
    let since = start;
    while (performance.now() - start < 60000) {
      const before = performance.now();
      await frames.sleep(50);
      const late = performance.now() - before - 50;
      if (late < 20) {
        if (free === 0) since = before;
        free += 1;
        if (free >= 8 && performance.now() - start >= atLeast) return since;
      } else free = 0;
    }
    return performance.now();
  },
  // Click to the frame after the first one that shows the change, and click to the page going quiet.
  async step(run) {
    const start = performance.now();
    run();
    await frames.frame();
    await frames.frame();
    const shown = performance.now() - start;
    const settled = (await frames.quiet(500)) - start;
    return { shown, settled: Math.max(shown, settled) };
  },
  // One gesture event per frame; the intervals between frames.
  async gesture(events, apply) {
    const times = [];
    for (let i = 0; i < events.length; i += 1) {
      times.push(await frames.frame());
      apply(events[i]);
    }
    times.push(await frames.frame());
    await frames.quiet(300);
    return times.slice(1).map((t, i) => t - times[i]);
  },
  async run(side, steps) {
    const figures = { shown: [], settled: [], wheel: [], pan: [], wheelOut: [] };
    await frames.quiet(1000);
    for (let i = 0; i < steps; i += 1) {
      const { shown, settled } = await frames.step(i % 2 === 0 ? side.zoomIn : side.zoomOut);
      figures.shown.push(shown);
      figures.settled.push(settled);
    }
    const wheel = [...Array(20).fill(-10), ...Array(20).fill(10)];
    figures.wheel = await frames.gesture(wheel, side.wheelZoom);
    const pan = [...Array(30).fill(20), ...Array(30).fill(-20)];
    figures.pan = await frames.gesture(pan, side.pan);
    // A zoom out from a view that rested at 100% uncovers cards that have no node yet, then back in.
    side.fullSize();
    await frames.quiet(1000);
    figures.wheelOut = await frames.gesture([...wheel].reverse(), side.wheelZoom);
    return figures;
  },
};
