// The export menu of the top bar and its dialogs: page images, page codes to share and import, the ZIP
// package, the Markdown download and copy, and today's log. The engines that draw and package a page
// are provided by their modules through provideExportEngines.
import { api, isDesktopShell } from '../core/api.js';
import { logDate, serializeBoard, slugify } from '../core/format.js';
import { exportPageCode, importPageCode } from '../core/page-code.js';
import { $, h, toast, writeClipboardText } from '../core/util.js';
import * as workspace from '../core/workspace.js';
import { t } from '../i18n/i18n.js';
import { openDocModal } from './doc-editor.js';
import { menu, modal } from './modal.js';

const { ws } = workspace;

export const CODE_PREVIEW_LIMIT = 256 * 1024;
export const CODE_IMPORT_LIMIT = 45 * 1024 * 1024;
export const DOWNLOAD_RELEASE_MS = 2000;

const engines = { pageImage: null, pagePackageEntries: null, viewCenter: null };

export function provideExportEngines(provided = {}) {
  for (const name of Object.keys(engines)) {
    if (name in provided) engines[name] = typeof provided[name] === 'function' ? provided[name] : null;
  }
}

const errorText = (error) => (typeof error === 'string' ? error : error?.message ?? String(error));

export function pageFileName(title, extension) {
  return `${slugify(title).slice(0, 100)}.${extension}`;
}

// Offers a text or file under a name through a temporary link, released a while later.
export function downloadFile(content, name) {
  const blob = content instanceof Blob ? content : new Blob([String(content)], { type: 'text/markdown;charset=utf-8' });
  const url = URL.createObjectURL(blob);
  const link = h('a', { href: url, download: name, style: { display: 'none' } });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_RELEASE_MS);
}

async function settlePage() {
  await workspace.flushBoardTasks();
  await workspace.flush();
}

function downloadPage() {
  if (!ws.board) return;
  downloadFile(serializeBoard(ws.board), pageFileName(ws.board.title, 'md'));
}

async function copyMarkdown() {
  if (!ws.board) return;
  try {
    await writeClipboardText(serializeBoard(ws.board));
    toast(t('Copiado.'));
  } catch {
    toast(t('Não foi possível copiar.'), 'error');
  }
}

async function exportZip() {
  try {
    await settlePage();
    if (ws.saveState === 'error') throw new Error('Salve a página antes de exportar.');
    const entries = await engines.pagePackageEntries([...ws.path]);
    const saved = await api.savePageZip(pageFileName(ws.board.title, 'zip'), entries);
    if (saved) toast('ZIP salvo.');
  } catch (error) {
    toast(`Não foi possível exportar: ${errorText(error)}`, 'error');
  }
}

async function openTodayLog() {
  await workspace.flushLogs();
  await openDocModal({ path: `logs/${logDate()}.md`, readonly: true, title: t('Log de hoje') });
}

export function openExportMenu(anchor) {
  const image = (label, mode, format) => ({ label, run: () => openPageImageDialog({ label, mode, format, anchor }) });
  menu(anchor, [
    image(t('Copiar captura'), 'copy', 'png'),
    image(t('Copiar imagem WebP'), 'copy', 'webp'),
    image(t('Exportar página como PNG'), 'save', 'png'),
    image(t('Exportar página como WebP'), 'save', 'webp'),
    { sep: true },
    { label: t('Compartilhar página por código'), run: () => openShareDialog(anchor) },
    { label: t('Importar página por código'), run: () => openImportDialog(anchor) },
    { sep: true },
    isDesktopShell && { label: t('Exportar página com mídias (.zip)'), run: exportZip },
    { label: t('Baixar esta página (.md)'), run: downloadPage },
    { label: t('Copiar página como Markdown'), run: copyMarkdown },
    { sep: true },
    { label: t('Ver log de hoje'), run: () => openTodayLog().catch((e) => toast(errorText(e), 'error')) },
    isDesktopShell && { label: t('Mostrar pasta no sistema'), run: () => api.reveal(ws.root) },
  ], { align: 'right', className: 'export-menu' });
}

// ---- page image ----

const FORMAT_NAMES = { png: 'PNG', webp: 'WebP' };

function canWriteClipboardItems() {
  return typeof globalThis.ClipboardItem === 'function' && typeof navigator.clipboard?.write === 'function';
}

export function openPageImageDialog({ label, mode, format, anchor = null }) {
  const state = { closed: false };
  const dialog = modal({ title: label, trapFocus: true, className: 'page-image', onClose: () => {
    state.closed = true;
    anchor?.focus?.();
  } });
  const background = h('select', { id: 'page-image-background' },
    h('option', { value: 'grid' }, 'Grade do app'), h('option', { value: 'transparent' }, 'Transparente'));
  const status = h('p', { class: 'modal-status', role: 'status' });
  const cancel = h('button', { type: 'button', onClick: () => dialog.close() }, t('Cancelar'));
  const actionLabel = mode === 'copy' ? t('Copiar') : isDesktopShell ? 'Salvar como…' : `Baixar ${FORMAT_NAMES[format]}`;
  const action = h('button', { type: 'button', class: 'primary' }, actionLabel);
  dialog.body.append(h('label', { class: 'page-image-field', for: 'page-image-background' }, 'Fundo'), background,
    status, h('div', { class: 'modal-actions' }, cancel, action));
  const name = pageFileName(ws.board?.title ?? '', format);
  const page = [...ws.path];
  const type = `image/${format}`;

  async function capture(as = type) {
    await workspace.flushBoardTasks();
    if (state.closed || !workspace.samePath(page, ws.path)) throw new Error('Abra a página que deseja capturar.');
    return engines.pageImage(ws.board, $('#world-scale'), ws.settings, { background: background.value, mime: as });
  }

  async function run() {
    background.disabled = action.disabled = cancel.disabled = true;
    status.textContent = 'Preparando imagem…';
    try {
      if (mode === 'copy' && typeof api.copyImage === 'function') {
        await api.copyImage(await capture());
      } else if (mode === 'copy') {
        if (!canWriteClipboardItems()) throw new Error('A área de transferência não está disponível.');
        const parts = { 'image/png': capture('image/png') };
        if (format === 'webp' && globalThis.ClipboardItem.supports?.('web image/webp')) parts['web image/webp'] = capture();
        await navigator.clipboard.write([new globalThis.ClipboardItem(parts)]);
      } else if (isDesktopShell) {
        const blob = await capture();
        status.textContent = 'Escolha onde salvar a imagem.';
        const saved = await api.savePageImage(name, blob);
        if (!saved) {
          status.textContent = '';
          return;
        }
      } else {
        downloadFile(await capture(), name);
      }
      if (state.closed) return;
      if (mode === 'copy') toast(t('Imagem copiada.'));
      else if (isDesktopShell) toast(`${FORMAT_NAMES[format]} salvo.`);
      dialog.close();
    } catch (error) {
      if (state.closed) return;
      status.textContent = `${mode === 'copy' ? 'Não foi possível copiar. ' : 'Não foi possível exportar. '}${errorText(error)}`;
    } finally {
      if (!state.closed) {
        background.disabled = action.disabled = cancel.disabled = false;
        action.focus();
      }
    }
  }

  action.addEventListener('click', run);
  background.focus();
  return dialog;
}

// ---- page codes ----

export function openShareDialog(anchor = null) {
  const abort = new AbortController();
  const dialog = modal({ title: t('Compartilhar página por código'), wide: true, trapFocus: true,
    className: 'page-sharing', onClose: () => {
      abort.abort();
      anchor?.focus?.();
    } });
  const status = h('p', { class: 'modal-status', role: 'status' }, 'Preparando a página…');
  const field = h('textarea', { class: 'page-code', readonly: true, 'aria-label': t('Código da página'), hidden: true,
    spellcheck: 'false' });
  const download = h('button', { type: 'button', disabled: true }, 'Baixar código');
  const copy = h('button', { type: 'button', class: 'primary', disabled: true }, 'Copiar código');
  dialog.body.append(status, field, h('div', { class: 'modal-actions' }, download, copy));
  const title = ws.board?.title ?? '';
  let code = null;

  (async () => {
    try {
      await settlePage();
      if (ws.saveState === 'error') throw new Error('Salve a página antes de compartilhar.');
      code = await exportPageCode([...ws.path], { asBlob: true, signal: abort.signal });
      if (abort.signal.aborted) return;
      if (code.size <= CODE_PREVIEW_LIMIT) {
        field.value = await code.text();
        field.hidden = false;
      }
      download.disabled = copy.disabled = false;
      status.textContent = 'Código pronto. Copie ou baixe o arquivo para importar a página no Brask Loft.';
    } catch (error) {
      if (!abort.signal.aborted) status.textContent = errorText(error);
    }
  })();

  copy.addEventListener('click', async () => {
    if (!code) return;
    try {
      // The file goes to the clipboard as it is, so a large code is never read into text first.
      if (field.hidden && canWriteClipboardItems()) {
        await navigator.clipboard.write([new globalThis.ClipboardItem({ 'text/plain': code })]);
      } else {
        await writeClipboardText(field.hidden ? await code.text() : field.value);
      }
      status.textContent = 'Código copiado.';
    } catch {
      if (!field.hidden) {
        field.focus();
        field.select();
        status.textContent = 'Código selecionado. Use Ctrl+C para copiar.';
      } else {
        status.textContent = 'Não foi possível copiar. Use Baixar código para salvar o arquivo.';
      }
    }
  });
  download.addEventListener('click', () => code && downloadFile(code, pageFileName(title, 'vusk.txt')));
  return dialog;
}

export function openImportDialog(anchor = null) {
  const abort = new AbortController();
  const state = { writing: false, held: null };
  const dialog = modal({ title: t('Importar página por código'), wide: true, trapFocus: true,
    className: 'page-sharing', canClose: () => !state.writing, onClose: () => {
      abort.abort();
      anchor?.focus?.();
    } });
  const parent = [...ws.path];
  const center = engines.viewCenter?.() ?? null;
  const field = h('textarea', { class: 'page-code', 'aria-label': t('Código da página'),
    placeholder: t('Cole o código aqui…'), spellcheck: 'false' });
  const status = h('p', { class: 'modal-status', role: 'status' });
  const chooser = h('input', { type: 'file', accept: '.txt,text/plain', 'aria-label': 'Arquivo do código', hidden: true });
  const clear = h('button', { type: 'button', hidden: true }, 'Limpar código');
  const load = h('button', { type: 'button' }, 'Carregar arquivo');
  const run = h('button', { type: 'button', class: 'primary' }, 'Importar página');
  dialog.body.append(h('p', {}, `A página será criada dentro de “${ws.board?.title ?? ''}”.`), field, status, chooser,
    h('div', { class: 'modal-actions' }, clear, load, run));
  const controls = [field, clear, load, run];

  // Large codes stay out of the field: a text field holding megabytes makes every keystroke slow.
  function holdAside(code, size, message) {
    if (size > CODE_IMPORT_LIMIT) {
      status.textContent = 'O arquivo de código é grande demais.';
      return;
    }
    state.held = code;
    field.value = '';
    field.hidden = true;
    clear.hidden = false;
    status.textContent = message;
    run.focus();
  }

  field.addEventListener('paste', (event) => {
    const text = event.clipboardData?.getData('text/plain') ?? '';
    if (text.length <= CODE_PREVIEW_LIMIT) return;
    event.preventDefault();
    holdAside(text, text.length, 'Código colado.');
  });
  load.addEventListener('click', () => chooser.click());
  chooser.addEventListener('change', () => {
    const file = chooser.files?.[0];
    chooser.value = '';
    if (file) holdAside(file, file.size, `Arquivo selecionado · ${file.name}`);
  });
  clear.addEventListener('click', () => {
    state.held = null;
    field.hidden = false;
    clear.hidden = true;
    status.textContent = '';
    field.focus();
  });
  run.addEventListener('click', async () => {
    const code = state.held ?? field.value;
    for (const control of controls) control.disabled = true;
    status.textContent = 'Validando código…';
    try {
      const page = await importPageCode(code, parent, center ?? { x: 0, y: 0 }, { signal: abort.signal,
        onProgress: (message) => {
          state.writing = true;
          status.textContent = message;
        } });
      state.writing = false;
      dialog.close();
      await workspace.openBoard(page, { existingOnly: true });
      toast('Página importada.');
    } catch (error) {
      state.writing = false;
      if (abort.signal.aborted) return;
      status.textContent = errorText(error);
      for (const control of controls) control.disabled = false;
    }
  });
  setTimeout(() => field.focus(), 0);
  return dialog;
}
