// "Atalhos": a read-only reference of the keyboard and mouse shortcuts, built from the registry every time,
// so it always shows the chords that are really registered.
import { h } from '../core/util.js';
import { registry, toolsByOrder } from '../core/registry.js';
import { t } from '../i18n/i18n.js';

// A row is either a registered command (its chords, optionally another label) or fixed keys and a label.
const cmd = (id, label) => ({ command: id, label });
const keys = (list, label) => ({ keys: list, label });

const GROUPS = [
  ['Canvas e zoom', [
    cmd('escape', 'Cancelar e voltar para Selecionar'),
    keys(['Botão direito, botão do meio ou Espaço + arrastar'], 'Mover o canvas'),
    keys(['Botão esquerdo + arrastar no fundo'], 'Selecionar blocos com o retângulo'),
    keys(['Duplo clique no fundo'], 'Criar uma nota'),
    keys(['Shift+roda'], 'Rolar na horizontal'),
    keys(['Ctrl+roda'], 'Alternar entre a rolagem e o zoom da roda'),
    cmd('zoom-in'), cmd('zoom-out'), cmd('zoom-reset'), cmd('zoom-fit'),
  ]],
  ['Seleção e blocos', [
    cmd('select-all'), cmd('edit', 'Editar bloco selecionado'), cmd('task-next'), cmd('delete'), cmd('duplicate'),
    cmd('undo'), cmd('redo'),
    keys(['Ctrl+X'], 'Recortar seleção'),
    keys(['Ctrl+C'], 'Copiar seleção ou imagem'),
    keys(['Ctrl+V'], 'Colar conteúdo'),
    keys(['Shift+clique'], 'Adicionar ou remover um bloco da seleção'),
    keys(['Shift+arrastar'], 'Mover somente o bloco sob o cursor'),
    keys(['Ctrl+arrastar'], 'Duplicar a seleção ao soltar'),
    keys(['Alt+arrastar'], 'Mover a seleção sem grade ou encaixe'),
    keys(['Setas'], 'Mover a seleção em meia grade'),
    keys(['Shift+setas'], 'Mover a seleção em duas grades'),
    keys(['Enter'], 'Concluir linha moldável em desenho'),
    keys(['Backspace', 'Delete'], 'Remover ponto da linha moldável'),
  ]],
  ['Edição de conteúdo', [
    keys(['Ctrl+K'], 'Editar link do texto selecionado'),
    keys(['Alt+F10'], 'Focar barra de formatação'),
    keys(['Ctrl+V'], 'Inserir URL no texto selecionado ou imagem em Tópicos'),
    keys(['Enter'], 'Continuar uma lista em Nota ou criar outro item em Tópicos'),
    keys(['Shift+Enter'], 'Quebrar linha no item de Tópicos'),
    keys(['Tab / Shift+Tab'], 'Aumentar ou reduzir o nível de um tópico'),
    keys(['/'], 'Abrir comandos do editor de Tópicos'),
    keys(['[['], 'Buscar um Space para vincular'),
    keys(['Ctrl+Enter'], 'Concluir edição de um bloco de código'),
    keys(['Tab'], 'Inserir recuo ao editar código'),
  ]],
  ['Spaces e abas', [
    cmd('tab-picker'), cmd('tab-close'), cmd('tab-prev'), cmd('tab-next'),
    keys(['Ctrl+duplo clique em um bloco Space'], 'Abrir o Space na guia atual se ela estiver solta e desafixada'),
    keys(['←', '→', 'Home', 'End'], 'Navegar com foco na barra de abas'),
    keys(['Delete'], 'Fechar a aba em foco'),
    keys(['↓', 'Shift+F10', 'Menu'], 'Abrir a lista da pilha ou as ações da aba em foco'),
  ]],
  ['Busca, grafo e configurações', [
    cmd('search', 'Buscar no workspace'),
    keys(['↑', '↓', 'Enter'], 'Percorrer e abrir resultados da busca'),
    keys(['Setas'], 'Mudar o ponto em foco no grafo'),
    keys(['Enter', 'Espaço'], 'Abrir o Space em foco no grafo'),
    keys(['Esc'], 'Fechar configurações do grafo ou voltar para o canvas'),
    cmd('settings', 'Abrir configurações'),
    cmd('reload'),
  ]],
];

const TOOL_KEY_SUFFIX = / \([A-Z]\)$/;

export const keyCapText = (text) => (text === 'Escape' ? 'Esc' : text);

// The groups as data: [{ title, rows: [{ keys, label }] }], titles and labels translated (tool labels are
// registered translated already).
export function shortcutGroups({ commands = registry.commands, tools = toolsByOrder() } = {}) {
  const toolRows = tools.filter((tool) => tool.plugin === 'core' && tool.key).map((tool) => ({
    keys: [String(tool.key).toUpperCase()], label: String(tool.label ?? tool.id).replace(TOOL_KEY_SUFFIX, ''),
  }));
  const groups = [{ title: t('Ferramentas'), rows: toolRows }];
  for (const [title, rows] of GROUPS) {
    const built = [];
    for (const row of rows) {
      if (!row.command) {
        built.push({ keys: row.keys.map(keyCapText), label: t(row.label) });
        continue;
      }
      const command = commands.get(row.command);
      if (!command) continue;
      built.push({ keys: (command.keys ?? []).map(keyCapText), label: t(row.label ?? command.title ?? row.command) });
    }
    groups.push({ title: t(title), rows: built });
  }
  return groups;
}

let groupCount = 0;

export function shortcutSettings(source) {
  const section = h('section', { class: 'settings-section shortcut-settings' }, h('h3', {}, t('Atalhos')));
  for (const group of shortcutGroups(source)) {
    const id = `shortcut-group-${++groupCount}`;
    section.append(h('div', { class: 'shortcut-group', role: 'group', 'aria-labelledby': id },
      h('h4', { id }, group.title),
      h('div', { class: 'shortcut-rows' }, group.rows.map((row) => h('div', { class: 'shortcut-row' },
        h('span', { class: 'shortcut-keys' }, row.keys.map((key) => h('kbd', {}, key))),
        h('span', { class: 'shortcut-label' }, row.label))))));
  }
  return section;
}
