import { test } from 'node:test';
import assert from 'node:assert/strict';
import { catalogMessages } from '../../ui/js/i18n/catalog.js';

const messages = catalogMessages();

// The language is read once per module load, so each case loads a fresh copy with its own stored choice.
async function loadWithStoredLanguage(id) {
  const store = new Map(id === undefined ? [] : [['bras:interface-language', id]]);
  globalThis.localStorage = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, String(v)) };
  try {
    return await import(`../../ui/js/i18n/i18n.js?lang=${encodeURIComponent(String(id))}`);
  } finally {
    delete globalThis.localStorage;
  }
}

test('portuguese shows every message unchanged, also those with a catalog line', async () => {
  const { t, interfaceLanguage } = await loadWithStoredLanguage(undefined);
  assert.equal(interfaceLanguage(), 'pt-BR');
  for (const source of ['Configurações', 'Fechar (Esc)', 'Versão {value}']) assert.equal(t(source), source);
});

test('an unknown stored language falls back to portuguese', async () => {
  const { interfaceLanguage, t } = await loadWithStoredLanguage('de');
  assert.equal(interfaceLanguage(), 'pt-BR');
  assert.equal(t('Cancelar'), 'Cancelar');
});

test('english translates, fills placeholders and keeps unknown ones', async () => {
  const { t, interfaceLanguage } = await loadWithStoredLanguage('en-US');
  assert.equal(interfaceLanguage(), 'en-US');
  const cases = [
    [['Versão {value}', { value: 1.0 }], 'Version 1'],
    [['Versão {value}', { value: '1.0' }], 'Version 1.0'],
    [['Versão {value}'], 'Version {value}'],
    [['Versão {value}', {}], 'Version {value}'],
    [['Texto sem tradução {count}', { count: 3 }], 'Texto sem tradução 3'],
    [['Texto sem tradução'], 'Texto sem tradução'],
    [['Inserir {name}', { name: 'Nota' }], 'Insert Nota'],
  ];
  for (const [args, expected] of cases) assert.equal(t(...args), expected, args.join(' '));
});

test('every language column reads back through t', async () => {
  const ids = ['en-US', 'es', 'fr', 'zh-CN', 'ru'];
  for (const [column, id] of ids.entries()) {
    const { t } = await loadWithStoredLanguage(id);
    assert.equal(t('Fechar'), messages.get('Fechar')[column], id);
  }
});

test('the catalog translates every source into all five languages with the same placeholders', () => {
  const placeholders = (text) => [...text.matchAll(/\{\w+\}/g)].map((m) => m[0]).sort();
  for (const [source, translations] of messages) {
    assert.equal(translations.length, 5, source);
    for (const text of translations) {
      assert.ok(text && text.trim() === text, `${source} → "${text}"`);
      assert.deepEqual(placeholders(text), placeholders(source), `${source} → ${text}`);
    }
  }
  assert.ok(messages.get('Blocos do Brask Loft').every((text) => text.includes('Brask Loft')));
});

test('saving a language stores only known ids', async () => {
  const store = new Map();
  globalThis.localStorage = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, v) };
  try {
    const { saveInterfaceLanguage, interfaceLanguage } = await import('../../ui/js/i18n/i18n.js?save');
    saveInterfaceLanguage('xx');
    assert.equal(store.size, 0);
    saveInterfaceLanguage('fr');
    assert.equal(store.get('bras:interface-language'), 'fr');
    assert.equal(interfaceLanguage(), 'pt-BR', 'the running page keeps its language until reloaded');
  } finally {
    delete globalThis.localStorage;
  }
});
