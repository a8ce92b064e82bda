// Frame intervals of a page while `drive` runs: median and 95th percentile, for the browser benchmarks.
export async function measureFrames(page, drive) {
  await page.evaluate(() => {
    window.__frames = [];
    let last = performance.now();
    window.__measuring = true;
    const step = (now) => {
      window.__frames.push(now - last);
      last = now;
      if (window.__measuring) requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });
  await drive();
  const frames = await page.evaluate(() => {
    window.__measuring = false;
    return window.__frames.slice(1).sort((a, b) => a - b);
  });
  const at = (q) => frames[Math.min(frames.length - 1, Math.floor(q * frames.length))];
  return { median: at(0.5), p95: at(0.95), count: frames.length };
}
