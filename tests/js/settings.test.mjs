import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  CATEGORY_SCROLL_DISTANCE, matchSettings, newWheelGesture, normalizeSearch, searchTerms, wheelStep,
} from '../../ui/js/panels/settings-navigation.js';
import { keyCapText, shortcutGroups } from '../../ui/js/panels/shortcut-settings.js';
import { formatCount, formatSize } from '../../ui/js/panels/workspace-storage.js';

test('the settings search ignores accents and case and needs every term', () => {
  assert.equal(normalizeSearch('  APARÊNCIA '), 'aparencia');
  assert.deepEqual(searchTerms('Tamanho   GRADE'), ['tamanho', 'grade']);
  assert.deepEqual(searchTerms('   '), []);
  const categories = [
    { heading: 'aparencia', items: ['estilos tema', 'largura das abas'] },
    { heading: 'canvas', items: ['mostrar grade', 'tamanho da grade 12 px 24 px', 'roda do mouse da zoom'] },
  ];
  const cases = [
    // A heading match shows the whole category.
    [searchTerms('APARENCIA'), [[true, true, true], [false, false, false, false]]],
    // Two words: only items holding both, heading and item together.
    [searchTerms('tamanho grade'), [[false, false, false], [true, false, true, false]]],
    [searchTerms('canvas zoom'), [[false, false, false], [true, false, false, true]]],
    [searchTerms('nada disso'), [[false, false, false], [false, false, false, false]]],
  ];
  for (const [terms, want] of cases) {
    const got = matchSettings(categories, terms).map((c) => [c.visible, ...c.items]);
    assert.deepEqual(got, want, terms.join(' '));
  }
});

test('the wheel turns one category per gesture, only after pushing against the edge', () => {
  const run = (events) => {
    const gesture = newWheelGesture();
    return events.map((e) => {
      const step = wheelStep(gesture, { deltaMode: 0, viewHeight: 500, room: 0, ...e });
      return step.action === 'turn' ? `turn${step.direction}` : step.action;
    });
  };
  const cases = [
    ['a flick that scrolls to the edge spends its inertia there',
      [{ time: 0, deltaY: 100, room: 50 }, { time: 16, deltaY: 100 }, { time: 32, deltaY: 200 }],
      ['scroll', 'swallow', 'swallow']],
    ['a new gesture at the edge turns after 96 px, then swallows the rest',
      [{ time: 0, deltaY: 60 }, { time: 20, deltaY: 40 }, { time: 40, deltaY: 300 }],
      ['swallow', 'turn1', 'swallow']],
    ['a pause of 240 ms starts a new gesture that may turn again',
      [{ time: 0, deltaY: 120 }, { time: 240, deltaY: 120 }], ['turn1', 'turn1']],
    ['a change of direction resets the pushed distance',
      [{ time: 0, deltaY: 80 }, { time: 10, deltaY: -80 }, { time: 20, deltaY: -20 }],
      ['swallow', 'swallow', 'turn-1']],
    ['lines count 16 px and pages the visible height',
      [{ time: 0, deltaY: 6, deltaMode: 1 }, { time: 1000, deltaY: 1, deltaMode: 2 }], ['turn1', 'turn1']],
    ['ctrl, meta, handled, horizontal and flat events are not ours',
      [{ time: 0, deltaY: 200, ctrlKey: true }, { time: 1, deltaY: 200, metaKey: true },
        { time: 2, deltaY: 200, handled: true }, { time: 3, deltaY: 10, deltaX: 30 }, { time: 4, deltaY: 0 }],
      ['ignore', 'ignore', 'ignore', 'ignore', 'ignore']],
  ];
  for (const [name, events, want] of cases) assert.deepEqual(run(events), want, name);
  assert.equal(CATEGORY_SCROLL_DISTANCE, 96);
});

test('shortcut groups come from the registry: two chords, Esc, tool keys without their suffix', () => {
  const commands = new Map([
    ['escape', { id: 'escape', title: 'Cancelar / selecionar', keys: ['Escape'] }],
    ['redo', { id: 'redo', title: 'Refazer', keys: ['Ctrl+Shift+Z', 'Ctrl+Y'] }],
    ['reload', { id: 'reload', title: 'Recarregar app e plugins', keys: ['Ctrl+R', 'F5'] }],
  ]);
  const tools = [
    { id: 'select', label: 'Selecionar (V)', key: 'v', plugin: 'core' },
    { id: 'title', label: 'Título', plugin: 'core' },
    { id: 'clock', label: 'Relógio (R)', key: 'r', plugin: 'relogio' },
  ];
  const groups = shortcutGroups({ commands, tools });
  assert.deepEqual(groups.map((g) => g.title), ['Ferramentas', 'Canvas e zoom', 'Seleção e blocos',
    'Edição de conteúdo', 'Spaces e abas', 'Busca, grafo e configurações']);
  assert.deepEqual(groups[0].rows, [{ keys: ['V'], label: 'Selecionar' }]);
  assert.deepEqual(groups[1].rows[0], { keys: ['Esc'], label: 'Cancelar e voltar para Selecionar' });
  assert.deepEqual(groups[2].rows.find((r) => r.label === 'Refazer'), { keys: ['Ctrl+Shift+Z', 'Ctrl+Y'],
    label: 'Refazer' });
  // Commands that are not registered leave no row; fixed rows stay.
  assert.ok(!groups[2].rows.some((r) => r.label === 'Duplicar'));
  assert.deepEqual(groups[5].rows.at(-1), { keys: ['Ctrl+R', 'F5'], label: 'Recarregar app e plugins' });
  assert.equal(keyCapText('Escape'), 'Esc');
  assert.equal(keyCapText('Shift+Escape'), 'Shift+Escape');
});

test('storage sizes use binary units with at most one decimal', () => {
  const cases = [
    [0, 'pt-BR', '0 B'], [0.5, 'pt-BR', '0,5 B'], [1023, 'pt-BR', '1.023 B'], [1024, 'pt-BR', '1 KiB'],
    [1536, 'pt-BR', '1,5 KiB'], [1536, 'en-US', '1.5 KiB'], [1024 ** 2, 'en-US', '1 MiB'],
    [1024 ** 3 * 2.25, 'en-US', '2.3 GiB'], [1024 ** 5, 'en-US', '1,024 TiB'],
  ];
  for (const [bytes, locale, want] of cases) assert.equal(formatSize(bytes, locale), want, String(bytes));
  assert.equal(formatCount(12345, 'pt-BR'), '12.345');
});
