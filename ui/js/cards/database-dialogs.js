// The forms of the database cards: query source, view, property (add, edit, reuse, remove) and record.
// Every form saves through the database edits of core/databases.js, never by writing a page itself.
import { t } from '../i18n/i18n.js';
import { h, icon } from '../core/util.js';
import { uid } from '../core/format.js';
import { mediaPath } from '../core/media.js';
import {
  FILTERS, NAME, PROPERTY_TYPES, ROLLUPS, VIEW_LAYOUTS, addChoice, availableProperties, byName, fieldById,
  fieldValue, isChoiceField, isEmpty, isGroupedField, propertyText, rawValue, incomingRelations,
} from '../core/database-model.js';
import { changeChoiceField, databaseCatalog, editDatabase, editRecord } from '../core/databases.js';
import { createTopic, readTopic } from '../core/page-operations.js';
import { acquireBannerAsset, flushBoardTasks, isImageFile, saveAsset } from '../core/workspace.js';
import { menu, modal } from '../dialogs/modal.js';
import {
  choiceSelect, choiceTag, confirmAction, databaseError, databaseLabel, databasePicker, errorText, fieldLabel,
  formPanel, labelled, optionSettings, recordName, typeMark,
} from './database-options.js';

// Filled by the topics card once its embedded editor exists: (host, {topicId}) → {finish(), destroy()}.
export const recordTopicEditor = { mount: null };

export const OPERATORS_BY_TYPE = {
  checkbox: ['equals', 'notEquals'],
  number: ['equals', 'notEquals', 'greater', 'less', 'empty', 'filled'],
  date: ['equals', 'notEquals', 'greater', 'less', 'empty', 'filled'],
  rollup: ['equals', 'notEquals', 'greater', 'less', 'empty', 'filled'],
  select: ['equals', 'notEquals', 'empty', 'filled'],
  multi: ['equals', 'notEquals', 'empty', 'filled'],
};
const TEXT_OPERATORS = ['contains', 'equals', 'notEquals', 'empty', 'filled'];
export const operatorsFor = (property) => OPERATORS_BY_TYPE[property?.type] ?? TEXT_OPERATORS;

const input = (props) => h('input', { class: 'field', ...props });

// ---- query ----

export async function configureQuery(openPanel, query, save) {
  const catalog = await databaseCatalog();
  const databases = [...catalog.values()].sort((a, b) => byName(a.data, b.data));
  const properties = availableProperties(databases);
  const name = input({ type: 'text', placeholder: t('Usar nome da origem'), value: query.name ?? '' });
  const group = `db-query-${uid('q')}`;
  const radio = (value, text) => {
    const control = h('input', { type: 'radio', name: group, value });
    return [control, h('label', { class: 'db-radio' }, control, text)];
  };
  const [byDatabase, databaseRadio] = radio('source', t('Uma base de dados'));
  const [byProperty, propertyRadio] = radio('property', t('Bases com uma propriedade'));
  const source = choiceSelect(databases.map((entry) => [entry.id, databaseLabel(entry)]), query.source, t('Escolher base'));
  const shared = choiceSelect(properties.map((p) => [p.id, fieldLabel(p)]), query.property, t('Escolher propriedade'));
  const sourceField = labelled(t('Base de dados'), source);
  const sharedField = labelled(t('Propriedade em comum'), shared);
  (query.property ? byProperty : byDatabase).checked = true;
  const follow = () => {
    sourceField.hidden = !byDatabase.checked;
    sharedField.hidden = !byProperty.checked;
  };
  byDatabase.addEventListener('change', follow);
  byProperty.addEventListener('change', follow);
  follow();
  const content = [
    labelled(t('Nome da consulta'), name),
    h('fieldset', { class: 'db-choice' }, h('legend', {}, t('Mostrar registros de')), databaseRadio, propertyRadio),
    sourceField, sharedField,
    databases.length ? null : h('p', { class: 'db-note' }, t('Crie uma base de dados pelo menu Mais do canvas para usá-la como origem.')),
  ];
  const surface = openPanel(t('Configurar consulta'));
  formPanel(surface, {
    content,
    save: async () => {
      const useSource = byDatabase.checked;
      const chosen = useSource ? source.value : shared.value;
      if (!chosen) throw new Error(t('Escolha a origem da consulta.'));
      await save({ name: name.value.trim(), source: useSource ? chosen : '', property: useSource ? '' : chosen });
    },
  });
  name.focus();
}

// ---- view ----

function filterValueControl(property, filter) {
  if (filter.operator === 'empty' || filter.operator === 'filled') return null;
  let control;
  if (property?.type === 'checkbox') {
    control = choiceSelect([['true', t('Marcada')], ['false', t('Desmarcada')]], filter.value || 'true');
    filter.value = control.value;
  } else if (isChoiceField(property) && property.options?.length) {
    const options = property.options.map((o) => [o, o]);
    if (filter.value && !property.options.includes(filter.value)) options.push([filter.value, filter.value]);
    control = choiceSelect(options, filter.value, t('Escolher opção'));
  } else {
    const type = property?.type === 'number' ? 'number' : property?.type === 'date' ? 'date' : 'text';
    control = input({ type, placeholder: t('Valor'), required: true, value: filter.value });
  }
  control.setAttribute('aria-label', t('Valor'));
  control.addEventListener('input', () => { filter.value = control.value; });
  control.addEventListener('change', () => { filter.value = control.value; });
  return control;
}

export function configureView(openPanel, view, columns, save) {
  const known = new Map(columns.map((column) => [column.id, column]));
  const copy = structuredClone(view);
  copy.filters = copy.filters.filter((f) => known.has(f.field));
  copy.sort = copy.sort.filter((s) => known.has(s.field));
  const name = input({ type: 'text', value: copy.name ?? '' });
  const layout = choiceSelect(Object.entries(VIEW_LAYOUTS).map(([key, label]) => [key, t(label)]), copy.layout);
  const groups = columns.filter(isGroupedField);
  const group = choiceSelect(groups.map((c) => [c.id, c.name]), copy.group, t('Escolher propriedade'));
  const groupField = labelled(t('Agrupar por'), group);
  const follow = () => { groupField.hidden = layout.value !== 'board'; };
  layout.addEventListener('change', follow);
  follow();
  const match = choiceSelect([['all', t('Todos os critérios')], ['any', t('Qualquer critério')]], copy.match);
  match.setAttribute('aria-label', t('Combinação dos filtros'));
  const columnChoices = columns.map((c) => [c.id, c.name]);
  const filters = h('div', { class: 'db-rules' });
  const sorts = h('div', { class: 'db-rules' });

  function paintFilters() {
    filters.replaceChildren(...copy.filters.map((filter, index) => {
      const property = known.get(filter.field);
      const allowed = operatorsFor(property);
      if (!allowed.includes(filter.operator)) filter.operator = allowed[0];
      const column = choiceSelect(columnChoices, filter.field);
      column.setAttribute('aria-label', t('Propriedade'));
      const operator = choiceSelect(allowed.map((op) => [op, t(FILTERS[op])]), filter.operator);
      operator.setAttribute('aria-label', t('Operador'));
      column.addEventListener('change', () => {
        filter.field = column.value;
        filter.value = '';
        paintFilters();
      });
      operator.addEventListener('change', () => {
        filter.operator = operator.value;
        paintFilters();
      });
      const remove = h('button', { type: 'button', class: 'db-rule-remove', 'aria-label': t('Remover regra'),
        title: t('Remover regra'), html: icon('x', 14), onClick: () => {
          copy.filters.splice(index, 1);
          paintFilters();
        } });
      return h('div', { class: 'db-rule' }, column, operator, filterValueControl(property, filter), remove);
    }));
  }
  function paintSorts() {
    sorts.replaceChildren(...copy.sort.map((entry, index) => {
      const column = choiceSelect(columnChoices, entry.field);
      column.setAttribute('aria-label', t('Propriedade'));
      const direction = choiceSelect([['asc', t('Crescente')], ['desc', t('Decrescente')]], entry.direction);
      direction.setAttribute('aria-label', t('Direção'));
      column.addEventListener('change', () => { entry.field = column.value; });
      direction.addEventListener('change', () => { entry.direction = direction.value; });
      const remove = h('button', { type: 'button', class: 'db-rule-remove', 'aria-label': t('Remover regra'),
        title: t('Remover regra'), html: icon('x', 14), onClick: () => {
          copy.sort.splice(index, 1);
          paintSorts();
        } });
      return h('div', { class: 'db-rule' }, column, direction, remove);
    }));
  }
  paintFilters();
  paintSorts();
  const addFilter = h('button', { type: 'button', class: 'db-rule-add', onClick: () => {
    copy.filters.push({ field: NAME.id, operator: 'contains', value: '' });
    paintFilters();
  } }, t('Adicionar filtro'));
  const addSort = h('button', { type: 'button', class: 'db-rule-add', onClick: () => {
    copy.sort.push({ field: NAME.id, direction: 'asc' });
    paintSorts();
  } }, t('Adicionar ordenação'));
  const hidden = new Set(copy.hidden);
  const visible = h('div', { class: 'db-visible' }, columns.filter((c) => c.id !== NAME.id).map((column) => {
    const box = h('input', { type: 'checkbox' });
    box.checked = !hidden.has(column.id);
    box.addEventListener('change', () => (box.checked ? hidden.delete(column.id) : hidden.add(column.id)));
    return h('label', { class: 'db-check' }, box, column.name);
  }));
  const surface = openPanel(t('Configurar visualização'));
  formPanel(surface, {
    content: [
      labelled(t('Nome da visualização'), name), labelled(t('Visualização'), layout), groupField,
      h('section', { class: 'db-section' }, h('h3', {}, t('Filtros')), match, filters, addFilter),
      h('section', { class: 'db-section' }, h('h3', {}, t('Ordenação')), sorts, addSort),
      h('section', { class: 'db-section' }, h('h3', {}, t('Colunas visíveis')), visible),
    ],
    save: async () => {
      const chosen = layout.value in VIEW_LAYOUTS ? layout.value : 'table';
      await save({ ...copy, name: name.value.trim() || VIEW_LAYOUTS[chosen], layout: chosen, group: group.value,
        match: match.value === 'any' ? 'any' : 'all', hidden: [...hidden].filter((id) => known.has(id)) });
    },
  });
  name.focus();
}

// ---- property ----

// A floating form anchored at its trigger that gives the focus back to it (or its re-rendered twin).
function floatingSurface(anchor, title, { wide = false, onClose = null } = {}) {
  const focusKey = anchor?.closest?.('[data-db-focus]')?.dataset.dbFocus ?? anchor?.dataset?.dbFocus;
  const card = anchor?.closest?.('.card');
  const dialog = modal({ title, anchor: wide ? null : anchor, wide, className: 'db-dialog', onClose: () => {
    onClose?.();
    const target = anchor?.isConnected ? anchor
      : focusKey && card ? card.querySelector(`[data-db-focus="${CSS.escape(focusKey)}"]`) : null;
    target?.focus?.();
  } });
  return { body: dialog.body, close: dialog.close, el: dialog.el };
}

const otherProperties = (entry, catalog) => {
  const own = new Set(entry.data.properties.map((p) => p.id));
  return availableProperties([...catalog.values()].filter((other) => other.id !== entry.id))
    .filter((p) => !own.has(p.id));
};

export async function configureProperty(entry, existing, { anchor = null, type = 'text', reuse = false } = {}) {
  const catalog = await databaseCatalog();
  const current = catalog.get(entry?.id);
  if (!current) throw new Error(t('Esta base de dados está indisponível.'));
  if (anchor && !anchor.isConnected) return;
  const kind = existing?.type ?? type;
  const surface = floatingSurface(anchor, existing ? t('Editar propriedade') : t('Adicionar propriedade'));
  const content = [];
  let collect;
  if (reuse) {
    const candidates = otherProperties(current, catalog);
    const choice = choiceSelect(candidates.map((p) => [p.id, fieldLabel(p)]), '', t('Escolher propriedade'), { required: true });
    content.push(labelled(t('Reutilizar propriedade'), choice));
    collect = () => {
      const found = candidates.find((p) => p.id === choice.value);
      if (!found) throw new Error(t('Escolha uma propriedade para reutilizar.'));
      return structuredClone(found);
    };
  } else {
    const draft = structuredClone(existing ?? { id: '', name: '', type: kind });
    const name = input({ type: 'text', required: true, value: draft.name ?? '' });
    content.push(h('p', { class: 'db-type-line' }, typeMark(kind), t(PROPERTY_TYPES[kind])),
      labelled(t('Nome da propriedade'), name));
    let target = null;
    let relation = null;
    let aggregate = null;
    let field = null;
    if (isChoiceField(draft)) content.push(h('div', { class: 'db-field' }, h('span', { class: 'db-field-label' }, t('Opções')), optionSettings(draft)));
    if (kind === 'relation') {
      target = choiceSelect([...catalog.values()].sort((a, b) => byName(a.data, b.data)).map((e) => [e.id, databaseLabel(e)]),
        draft.target, t('Escolher base'));
      // Records already linked keep their target: an existing relation never moves.
      if (existing?.target) target.disabled = true;
      content.push(labelled(t('Base relacionada'), target));
    }
    if (kind === 'rollup') {
      const relations = current.data.properties.filter((p) => p.type === 'relation');
      relation = choiceSelect(relations.map((p) => [p.id, p.name]), draft.relation, t('Escolher relação'));
      aggregate = choiceSelect(Object.entries(ROLLUPS).map(([key, label]) => [key, t(label)]), draft.aggregate || 'values');
      field = h('select', { class: 'field db-select' });
      const fieldBox = labelled(t('Propriedade na base relacionada'), field);
      const fill = () => {
        const related = catalog.get(fieldById(current.data, relation.value)?.target)?.data;
        const numeric = aggregate.value === 'sum' || aggregate.value === 'average';
        const candidates = related ? [NAME, ...related.properties].filter((p) => (numeric ? p.type === 'number'
          : p.type !== 'relation' && p.type !== 'rollup')) : [];
        const before = field.value || draft.field;
        field.replaceChildren(h('option', { value: '' }, t('Escolher propriedade')),
          ...candidates.map((p) => h('option', { value: p.id }, p.name)));
        field.value = candidates.some((p) => p.id === before) ? before : '';
        fieldBox.hidden = aggregate.value === 'count';
      };
      relation.addEventListener('change', fill);
      aggregate.addEventListener('change', fill);
      fill();
      content.push(labelled(t('Relação'), relation), labelled(t('Cálculo'), aggregate), fieldBox);
    }
    collect = () => {
      const text = name.value.trim();
      if (!text) throw new Error(t('Digite o nome da propriedade.'));
      const made = { ...draft, id: draft.id || uid('p'), name: text, type: kind };
      if (kind === 'relation') {
        made.target = existing?.target || target.value;
        if (!made.target) throw new Error(t('Escolha a base que receberá a relação.'));
      }
      if (kind === 'rollup') {
        made.relation = relation.value;
        made.aggregate = aggregate.value;
        made.field = aggregate.value === 'count' ? '' : field.value;
        if (!made.relation || (made.aggregate !== 'count' && !made.field)) {
          throw new Error(t('Escolha a relação e a propriedade usada no resumo.'));
        }
        if (made.aggregate === 'count') delete made.field;
      }
      return made;
    };
    setTimeout(() => name.focus(), 20);
  }
  const extra = existing ? h('button', { type: 'button', class: 'db-remove danger', onClick: async () => {
    const sure = await confirmAction(`${t('Remover “')}${existing.name}${t('” e seus valores desta base?')}`, t('Remover propriedade'));
    if (!sure) return;
    try {
      await editDatabase(current.id, (object) => {
        object.properties = object.properties.filter((p) => p.id !== existing.id);
        for (const record of object.records) {
          if (Object.hasOwn(record.values, existing.id)) delete record.values[existing.id];
        }
      }, 'remover propriedade');
      surface.close();
    } catch (error) {
      databaseError(error);
    }
  } }, t('Remover propriedade')) : null;
  formPanel(surface, {
    content, extra,
    save: async () => {
      const made = collect();
      await editDatabase(current.id, (object) => {
        const at = object.properties.findIndex((p) => p.id === made.id);
        if (existing && at < 0) throw new Error(t('Esta propriedade foi removida.'));
        if (at >= 0) object.properties[at] = made;
        else object.properties.push(made);
      }, existing ? 'editar propriedade' : 'adicionar propriedade');
    },
  });
}

export function addProperty(anchor, entry, catalog) {
  const items = Object.keys(PROPERTY_TYPES).map((type) => ({
    label: t(PROPERTY_TYPES[type]), glyph: typeMark(type),
    run: () => configureProperty(entry, null, { anchor, type }).catch(databaseError),
  }));
  if (catalog && otherProperties(entry, catalog).length) {
    items.push({ sep: true }, { label: t('Reutilizar propriedade…'),
      run: () => configureProperty(entry, null, { anchor, reuse: true }).catch(databaseError) });
  }
  return menu(anchor, items, { className: 'db-property-types', keyboard: true });
}

// ---- record ----

const opening = new Set();

export async function openRecord(databaseId, recordId, { anchor = null } = {}) {
  const key = `${databaseId}/${recordId}`;
  if (opening.has(key)) return;
  opening.add(key);
  // The key stays taken while the dialog is open.
  const release = () => opening.delete(key);
  try {
    await showRecord(databaseId, recordId, anchor, release);
  } catch (error) {
    release();
    throw error;
  }
}

async function showRecord(databaseId, recordId, anchor, release) {
  let catalog = await databaseCatalog();
  let entry = catalog.get(databaseId);
  let record = entry?.data.records.find((r) => r.id === recordId);
  if (!record) throw new Error(t('Este registro não está mais disponível.'));
  if (!record.topicId) {
    const topicId = await createTopic(record.name, typeof record.content === 'string' ? record.content : '');
    await editRecord(databaseId, recordId, { topicId });
    catalog = await databaseCatalog();
    entry = catalog.get(databaseId);
    record = entry?.data.records.find((r) => r.id === recordId);
    if (!record) throw new Error(t('Este registro não está mais disponível.'));
  }
  const properties = entry.data.properties.map((p) => structuredClone(p));
  const staged = new Map();
  let cover = record.cover ?? '';
  let coverFile = null;
  let coverLease = null;
  let topic = null;

  const name = input({ type: 'text', required: true, value: record.name });
  const coverBox = h('div', { class: 'db-cover' });
  const chooser = h('input', { type: 'file', accept: 'image/*,.jxl', hidden: true });
  const coverButton = h('button', { type: 'button', class: 'db-cover-choose' });
  const coverRemove = h('button', { type: 'button', class: 'db-cover-remove' }, t('Remover imagem'));
  let coverURL = '';
  async function paintCover() {
    coverLease?.release();
    coverLease = null;
    if (coverURL) URL.revokeObjectURL(coverURL);
    coverURL = '';
    coverBox.replaceChildren();
    coverButton.textContent = cover || coverFile ? t('Trocar imagem') : t('Adicionar imagem');
    coverRemove.hidden = !(cover || coverFile);
    if (coverFile) {
      coverURL = URL.createObjectURL(coverFile);
      coverBox.append(h('img', { src: coverURL, alt: '' }));
    } else if (mediaPath(cover)) {
      try {
        const lease = await acquireBannerAsset(cover, entry.path);
        coverLease = lease;
        coverBox.append(h('img', { src: lease.url, alt: '' }));
      } catch {
        coverBox.append(h('span', { class: 'db-muted' }, t('Imagem indisponível.')));
      }
    }
  }
  coverButton.addEventListener('click', () => chooser.click());
  chooser.addEventListener('change', () => {
    const file = chooser.files?.[0];
    chooser.value = '';
    if (!file) return;
    if (!isImageFile(file)) {
      databaseError(t('Escolha um arquivo de imagem.'));
      return;
    }
    coverFile = file;
    paintCover();
  });
  coverRemove.addEventListener('click', () => {
    coverFile = null;
    cover = '';
    paintCover();
  });

  // Values as they will be saved: the stored ones under the staged ones.
  const stagedRecord = () => {
    const values = { ...record.values };
    for (const [id, value] of staged) {
      if (isEmpty(value) || value === false) delete values[id];
      else values[id] = value;
    }
    return { ...record, values };
  };
  const rollups = [];
  const refreshRollups = () => {
    const current = stagedRecord();
    for (const [property, view] of rollups) {
      const text = propertyText(fieldValue(entry, current, property, catalog));
      view.textContent = text || '—';
    }
  };
  const stage = (property, value) => {
    staged.set(property.id, value);
    refreshRollups();
  };

  function control(property) {
    const value = rawValue(record, property);
    const label = property.name;
    switch (property.type) {
      case 'checkbox': {
        const box = h('input', { type: 'checkbox', 'aria-label': label });
        box.checked = value === true;
        box.addEventListener('change', () => stage(property, box.checked));
        return box;
      }
      case 'rollup': {
        const view = h('span', { class: 'db-readonly' });
        rollups.push([property, view]);
        return view;
      }
      case 'select':
      case 'multi':
      case 'relation': {
        let selected = property.type === 'select' ? [value].filter(Boolean) : [...value];
        const target = property.type === 'relation' ? catalog.get(property.target) : null;
        const button = h('button', { type: 'button', class: 'db-choice-button', 'aria-label': label });
        const paint = () => {
          const names = target ? new Map(target.data.records.map((r) => [r.id, recordName(r)])) : null;
          button.replaceChildren(...(selected.length ? selected.map((v) => choiceTag(property, v,
            names ? names.get(v) ?? t('Registro indisponível') : v))
            : [h('span', { class: 'db-muted' }, property.type === 'relation' ? t('Vincular registros') : t('Escolher opção'))]));
        };
        paint();
        button.addEventListener('click', () => {
          databasePicker(button, {
            property, selected, target,
            // The choice waits for "Salvar"; a new option and a colour are saved at once.
            save: async (list, id, create) => {
              let next = list;
              if (create) {
                const made = await changeChoiceField(databaseId, property.id, (p) => addChoice(p, id), 'criar opção');
                addChoice(property, made || id);
                next = list.map((item) => (item === id ? made || id : item));
              }
              return next;
            },
            recolor: (option, tone) => changeChoiceField(databaseId, property.id, (p) => {
              p.optionColors = { ...(p.optionColors ?? {}), [option]: tone };
            }, 'mudar cor da opção').then(() => {
              property.optionColors = { ...(property.optionColors ?? {}), [option]: tone };
            }),
            onChange: (list) => {
              selected = [...list];
              stage(property, property.type === 'select' ? list[0] ?? '' : [...list]);
              paint();
            },
          });
        });
        return button;
      }
      default: {
        const type = property.type === 'number' ? 'number' : property.type === 'date' ? 'date'
          : property.type === 'url' ? 'url' : 'text';
        const field = input({ type, 'aria-label': label, value: value === undefined ? '' : String(value) });
        field.addEventListener('input', () => {
          const text = field.value;
          stage(property, type === 'number' ? (text.trim() === '' ? '' : Number(text)) : text);
        });
        return field;
      }
    }
  }

  const propertyRows = properties.map((property) => h('div', { class: 'db-record-property' },
    h('span', { class: 'db-field-label' }, typeMark(property.type), property.name), control(property)));
  refreshRollups();
  const topicHost = h('div', { class: 'db-record-topic' });
  const incoming = incomingRelations(catalog, databaseId, recordId);
  const surface = floatingSurface(anchor, t('Registro'), { wide: true, onClose: () => {
    topic?.destroy?.();
    coverLease?.release();
    if (coverURL) URL.revokeObjectURL(coverURL);
    release();
  } });
  surface.el.classList.add('db-record-dialog');
  const extra = h('button', { type: 'button', class: 'db-remove danger', onClick: async () => {
    const sure = await confirmAction(`${t('Excluir “')}${recordName(record)}${t('” desta base?')}`, t('Excluir registro'));
    if (!sure) return;
    try {
      await editDatabase(databaseId, (object) => {
        object.records = object.records.filter((r) => r.id !== recordId);
      }, 'excluir registro');
      surface.close();
    } catch (error) {
      databaseError(error);
    }
  } }, t('Excluir registro'));
  const content = [
    h('p', { class: 'db-record-source' }, databaseLabel(entry)),
    labelled(t('Nome'), name),
    h('div', { class: 'db-field' }, h('span', { class: 'db-field-label' }, t('Imagem')), coverBox,
      h('div', { class: 'db-cover-actions' }, coverButton, coverRemove, chooser)),
    h('section', { class: 'db-section' }, h('h3', {}, t('Propriedades')), propertyRows),
    h('section', { class: 'db-section' }, h('h3', {}, t('Tópicos')), topicHost),
    incoming.length ? h('section', { class: 'db-section' }, h('h3', {}, t('Registros que apontam para este')),
      incoming.map((hit) => h('button', { type: 'button', class: 'db-incoming', onClick: () => {
        surface.close();
        openRecord(hit.database.id, hit.record.id).catch(databaseError);
      } }, [hit.database.data.name, recordName(hit.record), hit.property.name].join(' · ')))) : null,
  ];
  formPanel(surface, {
    content, extra,
    save: async () => {
      const text = name.value.trim();
      if (!text) throw new Error(t('Digite o nome do registro.'));
      await topic?.finish?.();
      await flushBoardTasks();
      let reference = cover;
      if (coverFile) reference = await saveAsset(coverFile);
      const changes = { values: staged };
      if (text !== record.name) changes.name = text;
      if (reference !== (record.cover ?? '')) changes.cover = reference;
      await editRecord(databaseId, recordId, changes);
    },
  });
  paintCover();
  await mountTopic(topicHost, record.topicId).then((mounted) => { topic = mounted; });
  setTimeout(() => name.focus(), 20);
}

// The record's text: the topics editor when it is there, else the text shown as it stands.
async function mountTopic(host, topicId) {
  if (recordTopicEditor.mount) return recordTopicEditor.mount(host, { topicId });
  try {
    const doc = await readTopic(topicId);
    host.append(h('div', { class: 'db-topic-text' }, doc.text || t('Sem tópicos ainda.')));
  } catch (error) {
    host.append(h('p', { class: 'db-muted' }, errorText(error)));
  }
  return null;
}
