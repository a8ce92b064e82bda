import { test } from 'node:test';
import assert from 'node:assert/strict';
import { packRows, packSize } from '../../ui/js/panels/spell-settings.js';

const pt = { nome: 'Português', versao: '1', sha256: 'a', tamanho: 20000000, licenca: 'LGPL' };

test('pack rows: names, status words and the ids each button sends', () => {
  const cases = [
    ['installed only, the only active one',
      { installed: [{ id: 'pt-BR', pacote: pt }], desired: ['pt-BR'] },
      [{ id: 'pt-BR', name: 'Português', status: 'Instalado · 1 · 20 MB · LGPL · Principal',
        buttons: ['Desativar:', 'Remover:pt-BR'] }]],
    ['catalogue only, no size',
      { catalog: [{ id: 'es', versao: '2', sha256: 'b', tamanho: 0 }] },
      [{ id: 'es', name: 'Español', status: 'Disponível · 2', buttons: ['Baixar:es'] }]],
    ['an update by version, and by checksum',
      { catalog: [{ id: 'pt-BR', ...pt, versao: '2' }, { id: 'en-US', versao: '1', sha256: 'z' }],
        installed: [{ id: 'pt-BR', pacote: pt }, { id: 'en-US', pacote: { versao: '1', sha256: 'y' } }], desired: [] },
      [{ id: 'pt-BR', name: 'Português', status: 'Atualização disponível · 1 · 20 MB · LGPL',
        buttons: ['Atualizar:pt-BR', 'Ativar:pt-BR', 'Remover:pt-BR'] },
      { id: 'en-US', name: 'English (United States)', status: 'Atualização disponível · 1',
        buttons: ['Atualizar:en-US', 'Ativar:en-US', 'Remover:en-US'] }]],
  ];
  const show = (b) => `${b.label}:${b.install ?? b.remove ?? (b.active ?? []).join(',')}`;
  for (const [name, state, want] of cases) {
    const got = packRows(state, 'pt-BR').map(({ id, name: n, status, buttons }) => ({ id, name: n, status,
      buttons: buttons.map(show) }));
    assert.deepEqual(got, want, name);
  }
});

test('activation changes keep the order and skip packs deleted by hand', () => {
  const installed = ['a', 'b', 'c'].map((id) => ({ id, pacote: null }));
  const rows = packRows({ installed, desired: ['a', 'b', 'c'] }, 'pt-BR');
  const promote = rows[1].buttons.find((b) => b.label === 'Tornar principal');
  assert.deepEqual(promote.active, ['b', 'a', 'c']);
  // "x" is active but its folder is gone: deactivating another pack does not send it.
  const beside = packRows({ installed: installed.slice(0, 1), desired: ['a', 'x'] }, 'pt-BR');
  assert.deepEqual(beside[0].buttons.find((b) => b.label === 'Desativar').active, []);
  assert.deepEqual(packRows({ installed: installed.slice(1, 2), desired: ['x'] }, 'pt-BR')[0].buttons
    .find((b) => b.label === 'Ativar').active, ['b']);
});

test('pack sizes are megabytes with at most one decimal, nothing for zero', () => {
  assert.equal(packSize(0, 'pt-BR'), '');
  assert.equal(packSize(20000000, 'pt-BR'), '20 MB');
  assert.equal(packSize(1550000, 'en-US'), '1.6 MB');
});
