// Sizes of new cards that follow the viewport, shared by the card kinds that open large.

// A preset scaled to the viewport: down to 48 % on small screens, up to 128 % on large ones, never past the
// viewport less 84 × 32, never under the minimum.
export function responsiveCardSize(preset, viewport, minimum) {
  const { width, height } = viewport;
  const scale = Math.min(width / 1750, height / 1040);
  const factor = scale < 1 ? Math.max(0.48, scale) : Math.min(1.28, Math.max(1, Math.min(width / 2560, height / 1360)));
  return {
    w: Math.max(minimum.w, Math.min(Math.round(preset.w * factor), width - 84)),
    h: Math.max(minimum.h, Math.min(Math.round(preset.h * factor), height - 32)),
  };
}
