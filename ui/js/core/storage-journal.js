// Changes that touch several workspace files either happen whole or not at all: each step is recorded
// in a manifest under .vusk/transactions before it is made, and undone after a failure or a stop.
import { api } from './api.js';
import { uid } from './format.js';

const FOLDER = '.vusk/transactions';
const MANIFEST = /^(tx_[a-z0-9]{8})\.json$/;
const BACKUP = /^(tx_[a-z0-9]{8})-\d+\.backup$/;
const TRASH_ENTRY = /^\.trash\/objetos_[a-z0-9]{8}$/;
const BATCH = 8;

let recoveryRequired = false;

export function isRecoveryRequired() {
  return recoveryRequired;
}

export function assertStorageReady() {
  if (recoveryRequired) throw new Error('Reabra o workspace para recuperar a operação de arquivos.');
}

const manifestPath = (id) => `${FOLDER}/${id}.json`;
const backupPath = (id, index) => `${FOLDER}/${id}-${index}.backup`;
const fail = (message) => {
  throw new Error(message);
};
const defaultLog = (error) => console.error('[vusk] diário de arquivos', error);

// Eight calls at a time; each batch settles whole before the next, and the first failure in item order wins.
async function inBatches(items, call) {
  for (let i = 0; i < items.length; i += BATCH) {
    const results = await Promise.allSettled(items.slice(i, i + BATCH).map(call));
    const failed = results.find((result) => result.status === 'rejected');
    if (failed) throw failed.reason;
  }
}

function isPathList(value) {
  return Array.isArray(value) && value.every((item) => typeof item === 'string');
}

async function persist(id, state) {
  const record = { version: state.version, committed: state.committed, steps: state.steps };
  if (state.trash !== undefined) record.trash = state.trash;
  await api.writeText(manifestPath(id), `${JSON.stringify(record)}\n`);
}

async function undoStep(id, step) {
  const op = step?.op;
  if (op === 'removeBatch' && isPathList(step.paths)) {
    await inBatches(step.paths, (path) => api.removeFile(path));
  } else if (op === 'remove' && typeof step.path === 'string') {
    await api.removeFile(step.path);
  } else if (op === 'restore' && typeof step.path === 'string' && Number.isSafeInteger(step.index) &&
             step.index >= 0) {
    await api.copyFile(backupPath(id, step.index), step.path);
  } else if (op === 'rename' && typeof step.from === 'string' && typeof step.to === 'string') {
    const [from, to] = await Promise.all([api.stat(step.from), api.stat(step.to)]);
    if (from && !to) return;
    if (!from && to) {
      await api.rename(step.to, step.from);
      return;
    }
    fail(`Os caminhos da operação interrompida precisam ser verificados: ${step.from} e ${step.to}`);
  } else {
    fail('Operação desconhecida no diário de arquivos.');
  }
}

async function rollback(id, state) {
  while (state.steps.length) {
    await undoStep(id, state.steps[state.steps.length - 1]);
    state.steps.pop();
    await persist(id, state);
  }
  if (typeof state.trash === 'string' && TRASH_ENTRY.test(state.trash) && await api.stat(state.trash)) {
    await api.purgeTrash(state.trash);
  }
}

// Backup copies first, the manifest last: a stop in between leaves a manifest recovery finds again.
async function clear(id) {
  const entries = await api.list(FOLDER);
  for (const entry of entries) {
    const match = !entry.is_dir && BACKUP.exec(entry.name);
    if (match && match[1] === id) await api.removeFile(`${FOLDER}/${entry.name}`);
  }
  await api.removeFile(manifestPath(id));
}

function handleFor(id, state) {
  let nextIndex = 0;
  async function protect(step) {
    state.steps.push(step);
    try {
      await persist(id, state);
    } catch (error) {
      state.steps.pop();
      throw error;
    }
  }
  async function backup(path) {
    const index = nextIndex;
    nextIndex += 1;
    await api.copyFile(path, backupPath(id, index));
    await protect({ op: 'restore', path, index });
  }
  async function mustBeNew(path) {
    if (await api.stat(path)) fail(`O arquivo já existe: ${path}`);
  }
  return {
    async rename(from, to) {
      const [source, target] = await Promise.all([api.stat(from), api.stat(to)]);
      if (!source || target) fail(`Não foi possível mover: ${from}`);
      await protect({ op: 'rename', from, to });
      await api.rename(from, to);
    },
    async write(path, text) {
      await backup(path);
      await api.writeText(path, text);
    },
    async remove(path) {
      if (!await api.stat(path)) return;
      await backup(path);
      await api.removeFile(path);
    },
    async create(path, text) {
      await mustBeNew(path);
      await protect({ op: 'remove', path });
      await api.writeText(path, text);
    },
    async copy(from, path) {
      await mustBeNew(path);
      await protect({ op: 'remove', path });
      await api.copyFile(from, path);
    },
    async createAll(entries) {
      if (!entries?.length) return;
      const paths = entries.map((entry) => entry.path);
      if (new Set(paths.map((path) => path.toLowerCase())).size !== paths.length) {
        fail('Não foi possível criar arquivos duplicados.');
      }
      await inBatches(paths, mustBeNew);
      await protect({ op: 'removeBatch', paths });
      await inBatches(entries, (entry) => (entry.text === undefined
        ? api.writeB64(entry.path, entry.data)
        : api.writeText(entry.path, entry.text)));
    },
  };
}

export async function storageTransaction(run, options = {}) {
  const log = options.log || defaultLog;
  assertStorageReady();
  const id = uid('tx');
  const state = { version: 1, committed: false, steps: [] };
  if (options.trash !== undefined) state.trash = options.trash;
  let started = false;
  let result;
  try {
    await persist(id, state);
    started = true;
    result = await run(handleFor(id, state));
    await persist(id, { ...state, committed: true });
  } catch (failure) {
    try {
      if (started) await rollback(id, state);
      if (await api.stat(FOLDER)) await clear(id);
    } catch (error) {
      recoveryRequired = true;
      log(error);
    }
    throw failure;
  }
  try {
    await clear(id);
  } catch (error) {
    log(error);
  }
  return result;
}

// Answers whether there was a journal at all: with none, no file can have been put back.
export async function recoverStorage() {
  recoveryRequired = false;
  if (!await api.stat(FOLDER)) return false;
  const entries = (await api.list(FOLDER)).filter((entry) => !entry.is_dir);
  const active = new Set();
  for (const entry of entries) {
    const match = MANIFEST.exec(entry.name);
    if (!match) continue;
    const id = match[1];
    active.add(id);
    const state = JSON.parse(await api.readText(`${FOLDER}/${entry.name}`));
    if (state?.version !== 1 || typeof state.committed !== 'boolean' || !Array.isArray(state.steps)) {
      fail(`Diário de arquivos inválido: ${entry.name}`);
    }
    if (!state.committed) await rollback(id, state);
    await clear(id);
  }
  for (const entry of entries) {
    const match = BACKUP.exec(entry.name);
    if (match && !active.has(match[1])) await api.removeFile(`${FOLDER}/${entry.name}`);
  }
  return true;
}
