// Entry module of the page. The boot sequence fills this in; for now it marks the page as loaded.
export function boot() {
  document.documentElement.dataset.loaded = 'true';
}

if (typeof document !== 'undefined') boot();
