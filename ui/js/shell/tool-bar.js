// The tool bar down the left side: one button per tool, the tags-and-stars group and the "Mais" menu.
import * as workspace from '../core/workspace.js';
import { registry, toolsByOrder } from '../core/registry.js';
import { $, h, icon } from '../core/util.js';
import { menu } from '../dialogs/modal.js';
import * as camera from '../canvas/camera.js';
import { select, setTool, state as canvasState } from '../canvas/canvas.js';
import { setLineTool } from '../canvas/line-tool.js';
import { LINE_TOOLS, lineTool } from '../core/lines.js';
import { t } from '../i18n/i18n.js';
import { button, iconHtml } from './controls.js';

const { ws } = workspace;

const bar = { metadataTool: 'tag', timer: 0 };

function availableTools() {
  const editing = Boolean(ws.syncedDraft);
  return toolsByOrder().filter((tool) => !editing || (tool.plugin === 'core' && tool.id !== 'scratchpad' && !tool.action &&
    !['board', 'doc', 'database', 'database-query'].includes(tool.create?.cardType)));
}

export function activateTool(id) {
  const tool = availableTools().find((x) => x.id === id);
  if (!tool) return;
  if (typeof tool.run === 'function') {
    tool.run();
    return;
  }
  setTool(canvasState.tool === id && id !== 'select' ? 'select' : id);
}

export function cancelCanvasTool() {
  const lit = $('#toolbar .tool.on:not([data-tool="select"])');
  setTool('select');
  select([]);
  if (lit?.matches(':hover')) {
    lit.dataset.cancelHover = '1';
    lit.addEventListener('pointerleave', () => delete lit.dataset.cancelHover, { once: true });
  }
  if (lit && document.activeElement === lit) $('#toolbar .tool[data-tool="select"]')?.focus();
}

export function buildToolbar() {
  const bar = $('#toolbar');
  if (!bar) return;
  const tools = availableTools();
  // Unchanged tools keep their buttons: a start-up with no extensions would otherwise build the bar twice.
  const signature = JSON.stringify([bar.metadataTool, lineVariantIcon(),
    tools.map((tool) => [tool.id, tool.label, tool.icon, Boolean(tool.menu)])]);
  if (signature === bar.toolSignature && bar.firstChild) {
    markTool(canvasState.tool);
    return;
  }
  bar.toolSignature = signature;
  const group = ['tag', 'rating'].filter((id) => tools.some((x) => x.id === id));
  const items = [];
  for (const tool of tools) {
    if (tool.menu) continue;
    if (group.includes(tool.id)) {
      if (tool.id !== group[0]) continue;
      const shown = tools.find((x) => x.id === bar.metadataTool) ?? tool;
      const el = button({ class: 'tool', 'data-tool': 'metadata', title: t('Tags e estrelas'),
        'aria-label': t('Tags e estrelas'), ...iconHtml(shown.icon, 22) });
      el.addEventListener('click', () => menu(el, group.map((id) => {
        const member = tools.find((x) => x.id === id);
        return { label: member.label, icon: member.icon, run: () => {
          bar.metadataTool = id;
          activateTool(id);
        } };
      }), { side: 'right' }));
      items.push(el);
      continue;
    }
    const el = button({ class: 'tool', 'data-tool': tool.id, title: tool.label, 'aria-label': tool.label,
      ...iconHtml(tool.id === 'arrow' ? lineVariantIcon() : tool.icon, 22) });
    el.addEventListener('click', () => (tool.id === 'arrow' ? openLineMenu(el) : activateTool(tool.id)));
    items.push(el);
  }
  const more = button({ class: 'tool tool-more', 'data-tool': 'more', title: t('Mais'), 'aria-label': t('Mais'),
    ...iconHtml('more', 22) });
  more.addEventListener('click', () => {
    const entries = tools.filter((x) => x.menu).map((tool) => ({ label: tool.label, icon: tool.icon,
      run: () => activateTool(tool.id) }));
    entries.push({ sep: true }, { label: t('Ajustar à tela'), hint: 'Ctrl+1', icon: 'fit', run: () => camera.fitToContent() });
    if (!ws.syncedDraft) {
      entries.push({ label: t('Recarregar app e plugins'), hint: 'Ctrl+R', icon: 'reload',
        run: () => registry.commands.get('reload')?.run?.() ?? location.reload() });
    }
    menu(more, entries, { side: 'right' });
  });
  bar.replaceChildren(...items, h('div', { class: 'tool-sep', role: 'separator' }), more);
  markTool(canvasState.tool);
}

const lineVariantIcon = () => lineTool(canvasState.lineVariant)?.icon ?? 'arrow';

// The line button switches to the line tool and offers its variants.
function openLineMenu(el) {
  setLineTool(canvasState.lineVariant);
  menu(el, LINE_TOOLS.map((variant) => ({ label: t(variant.label), icon: variant.icon,
    run: () => setLineTool(variant.id) })), { side: 'right' });
}

export function scheduleToolbar() {
  clearTimeout(bar.timer);
  bar.timer = setTimeout(buildToolbar, 30);
}

export function markTool(id) {
  const tool = registry.tools.get(id);
  for (const el of document.querySelectorAll('#toolbar .tool')) {
    const key = el.dataset.tool;
    const on = key === id || (key === 'metadata' && (id === 'tag' || id === 'rating')) || (key === 'more' && tool?.menu);
    el.classList.toggle('on', Boolean(on));
    el.setAttribute('aria-pressed', on ? 'true' : 'false');
  }
  const lineButton = $('#toolbar .tool[data-tool="arrow"]');
  if (lineButton) lineButton.innerHTML = icon(lineVariantIcon(), 22);
  if (id === 'tag' || id === 'rating') {
    bar.metadataTool = id;
    const groupButton = $('#toolbar .tool[data-tool="metadata"]');
    if (groupButton) groupButton.innerHTML = icon(tool?.icon ?? 'hash', 22);
  }
}

// Rebuilt at once, not on the timer, when a synced group's draft opens or closes.
export function rebuildToolbar() {
  clearTimeout(bar.timer);
  buildToolbar();
}
