import { declareHooks } from '../core/hooks.js';

// Filled by the shell: following a page link from the topics view's reading mode. Kept apart from the view,
// whose module loads on first use, so the shell can fill it at start.
export const outlinerHooks = declareHooks('outlinerHooks', { followLink: null });
