// The agent program against the official MCP client: the SDK starts brask-loft-mcp over stdio and drives its
// tools on a throw-away workspace; the page's own reader checks every file it writes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import {
  existsSync, mkdtempSync, mkdirSync, readFileSync, readdirSync, renameSync, rmSync, symlinkSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { LATEST_PROTOCOL_VERSION } from '@modelcontextprotocol/sdk/types.js';
import { newBoard, parseBoard, serializeBoard } from '../../ui/js/core/format.js';
import { startHarness } from '../browser/harness.mjs';

const MCP = process.env.VUSK_MCP;
const LOCK_HOLDER = process.env.VUSK_LOCK_HOLDER;
if (!MCP) throw new Error('VUSK_MCP is not set');

const RECORD_NAME = /^\+?\d+-a_.+\.json$/;

function page(title, cards) {
  const board = newBoard(title);
  board.cards = cards.map((c) => ({ type: 'note', x: 0, y: 0, w: 288, h: 192, props: {}, body: '', ...c }));
  return serializeBoard(board);
}

// A workspace with the root page (two cards) and a child page.
function makeWorkspace() {
  const root = mkdtempSync(join(tmpdir(), 'vusk-agent-'));
  writeFileSync(join(root, 'board.md'), page('Meu canvas', [
    { id: 'c_first001', body: 'Comprar pão', x: 96, y: 96 },
    { id: 'c_second02', type: 'todo', body: 'Ligar para a Ana', x: 96, y: 320, h: 96 },
  ]));
  mkdirSync(join(root, 'projeto'));
  writeFileSync(join(root, 'projeto', 'board.md'), page('Projeto', [{ id: 'c_proj0001', body: 'Plano' }]));
  return root;
}

async function connect(root, { write = true } = {}) {
  const transport = new StdioClientTransport({
    command: MCP,
    args: ['--workspace', root, ...(write ? ['--write'] : [])],
    env: { ...process.env },
    stderr: 'pipe',
  });
  const client = new Client({ name: 'agent-tier', version: '1.0.0' });
  await client.connect(transport);
  return client;
}

async function withServer(root, options, run) {
  const client = await connect(root, options);
  try {
    return await run(client);
  } finally {
    await client.close();
  }
}

const call = (client, name, args = {}) => client.callTool({ name, arguments: args });
const textOf = (result, i = 0) => result.content[i].text;
const jsonOf = (result, i = 0) => JSON.parse(textOf(result, i));
const failureOf = (result) => (result.isError ? textOf(result).split(':')[0] : null);

function records(root) {
  const dir = join(root, '.vusk', 'mcp-activity');
  if (!existsSync(dir)) return [];
  return readdirSync(dir).filter((n) => RECORD_NAME.test(n)).sort().map((name) => {
    const bytes = readFileSync(join(dir, name));
    assert.ok(bytes.length <= 4096, `${name} holds ${bytes.length} bytes`);
    return JSON.parse(bytes.toString('utf8'));
  });
}
const cursor = (root) => readFileSync(join(root, '.vusk', 'mcp-activity', 'cursor'), 'utf8');
const generation = (root) => readFileSync(join(root, '.vusk', 'mutation-generation'));
const boardText = (root, space = '') => readFileSync(join(root, space, 'board.md'), 'utf8');

test('the tools carry their annotations; without --write only the reading tools are offered', async () => {
  const root = makeWorkspace();
  try {
    await withServer(root, { write: true }, async (client) => {
      assert.equal(client.getServerVersion().name, 'brask-loft-mcp');
      const { tools } = await client.listTools();
      const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
      assert.deepEqual(Object.keys(byName).sort(), ['create_card', 'list_spaces', 'read_space', 'search', 'update_card']);
      for (const name of ['list_spaces', 'read_space', 'search']) assert.equal(byName[name].annotations.readOnlyHint, true);
      for (const name of ['create_card', 'update_card']) {
        assert.equal(byName[name].annotations.readOnlyHint, false);
        assert.equal(byName[name].annotations.destructiveHint, false);
      }
      assert.deepEqual(byName.update_card.inputSchema.required, ['cardId', 'text', 'revision']);
    });
    await withServer(root, { write: false }, async (client) => {
      const { tools } = await client.listTools();
      assert.deepEqual(tools.map((t) => t.name).sort(), ['list_spaces', 'read_space', 'search']);
      await assert.rejects(call(client, 'create_card', { text: 'x' }), /Unknown tool: create_card.*--write/);
    });
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test('reads, searches and edits a page; the page reads the result, records and a new cursor follow', async () => {
  const root = makeWorkspace();
  const anaLine = boardText(root).split('\n').indexOf('Ligar para a Ana') + 1;
  try {
    await withServer(root, {}, async (client) => {
      const spaces = jsonOf(await call(client, 'list_spaces')).spaces;
      assert.deepEqual(spaces.map((s) => [s.space, s.title]), [['', 'Meu canvas'], ['projeto', 'Projeto']]);

      const read = await call(client, 'read_space', { space: '' });
      assert.equal(read.isError, false);
      assert.equal(textOf(read), boardText(root));
      const { revision } = jsonOf(read, 1);

      const hits = jsonOf(await call(client, 'search', { query: 'ana' })).hits;
      assert.deepEqual(hits.map((h) => [h.path, h.cardId]), [['board.md', 'c_second02']]);

      const before = cursor(root);
      const edited = await call(client, 'update_card', { cardId: 'c_second02', text: 'Ligar para a Ana\n- às 10h', revision });
      assert.equal(edited.isError, false, textOf(edited));
      assert.notEqual(cursor(root), before);
      assert.equal(generation(root).length, 16);
      const afterEdit = parseBoard(boardText(root));
      assert.deepEqual(afterEdit.cards.map((c) => [c.id, c.type, c.body]), [
        ['c_first001', 'note', 'Comprar pão'],
        ['c_second02', 'todo', 'Ligar para a Ana\n- às 10h'],
      ]);

      // An edit based on the first read is refused now, and nothing changes.
      const text = boardText(root);
      const stale = await call(client, 'update_card', { cardId: 'c_first001', text: 'outra', revision });
      assert.equal(failureOf(stale), 'stale_revision');
      assert.equal(boardText(root), text);

      const gen = generation(root);
      const created = await call(client, 'create_card', { space: 'projeto', text: 'Revisar ::: o plano', type: 'text' });
      assert.equal(created.isError, false, textOf(created));
      assert.notDeepEqual(generation(root), gen);
      const child = parseBoard(boardText(root, 'projeto'));
      assert.equal(child.cards.length, 2);
      const added = child.cards[1];
      assert.equal(added.id, jsonOf(created).cardId);
      assert.match(added.id, /^c_[a-z0-9]{8}$/);
      assert.deepEqual([added.type, added.body, added.w, added.h], ['text', 'Revisar ::: o plano', 288, 72]);
      assert.ok(added.y >= child.cards[0].y + child.cards[0].h, 'placed below the other card');
      assert.match(added.props.createdAt, /^\d+$/);
    });

    const log = records(root);
    assert.deepEqual(log.map((r) => [r.tool, r.status]), [
      ['list_spaces', 'done'], ['read_space', 'done'], ['search', 'done'],
      ['update_card', 'done'], ['update_card', 'rejected'], ['create_card', 'done'],
    ]);
    for (const r of log) {
      assert.equal(r.client, 'agent-tier');
      assert.ok(Number.isInteger(r.started) && r.ended >= r.started && r.durationMs >= 0);
    }
    assert.deepEqual(log.map((r) => r.requestNumber), [1, 2, 3, 4, 5, 6]);
    assert.equal(new Set(log.map((r) => r.id)).size, log.length);
    const [list, read, search, update, stale, create] = log;
    assert.deepEqual([list.count, list.countKind, list.write], [2, 'spaces', false]);
    assert.deepEqual([read.path, read.title, read.count, read.countKind], ['board.md', 'Meu canvas', 2, 'cards']);
    assert.deepEqual([search.query, search.count, search.countKind, search.firstHit], ['ana', 1, 'hits', `board.md:${anaLine}`]);
    assert.deepEqual([update.write, update.cardId, update.blockType, update.fields], [true, 'c_second02', 'todo', ['content']]);
    assert.equal(stale.failure, 'stale_revision');
    assert.deepEqual([create.path, create.title, create.blockType, create.fields], ['projeto/board.md', 'Projeto', 'text', ['create']]);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

// Pages in forms the page's writer would not produce, each edited in place: the result must read back with
// the same cards plus the change.
test('the folder it was started on stays its workspace when the path is swapped for a link', async () => {
  const base = mkdtempSync(join(tmpdir(), 'vusk-agent-swap-'));
  const root = join(base, 'ws');
  renameSync(makeWorkspace(), root);
  const other = makeWorkspace();
  writeFileSync(join(other, 'board.md'), page('Outro', [{ id: 'c_other001', body: 'Outro lugar' }]));
  const otherBefore = boardText(other);
  try {
    await withServer(root, {}, async (client) => {
      const mine = boardText(root);
      renameSync(root, join(base, 'movido'));
      symlinkSync(other, root);
      const read = await call(client, 'read_space', { space: '' });
      assert.equal(textOf(read), mine);
      const created = await call(client, 'create_card', { space: '', type: 'note', text: 'Nova' });
      assert.equal(created.isError, false, textOf(created));
      assert.match(boardText(join(base, 'movido')), /Nova/);
      assert.equal(boardText(other), otherBefore);
    });
  } finally {
    rmSync(base, { recursive: true, force: true });
    rmSync(other, { recursive: true, force: true });
  }
});

test('edits keep every other card of unusual pages whole', async () => {
  const root = makeWorkspace();
  const head = '---\nvusk: 1\nkind: board\nid: b_odd00001\ntitle: Odd\n---\n\n# Odd\n\n';
  const cases = [
    { name: 'unclosed-last', text: `${head}::: card id=c_a type=note\nsem fim\n` },
    { name: 'colon-body', text: `${head}:::: card id=c_a type=note\n:::\ncorpo\n::::\n` },
    { name: 'no-cards', text: `${head}Só uma introdução.` },
    { name: 'dangling-opening', text: `${head}Introdução\n::: card` },
    { name: 'crlf', text: `${head}::: card id=c_a type=note\r\nlinha\r\n:::\r\n`.replace(/\n/g, '\r\n') },
  ];
  try {
    for (const c of cases) {
      mkdirSync(join(root, c.name));
      writeFileSync(join(root, c.name, 'board.md'), c.text);
    }
    await withServer(root, {}, async (client) => {
      for (const c of cases) {
        const before = parseBoard(c.text);
        const { revision } = jsonOf(await call(client, 'read_space', { space: c.name }), 1);
        const created = await call(client, 'create_card', { space: c.name, text: 'nova\n::::: cerca', revision });
        assert.equal(created.isError, false, `${c.name}: ${textOf(created)}`);
        const after = parseBoard(boardText(root, c.name));
        assert.equal(after.intro, before.intro, c.name);
        assert.deepEqual(after.cards.slice(0, -1).map((k) => [k.id, k.body.replace(/\n+$/, '')]),
          before.cards.map((k) => [k.id, k.body.replace(/\n+$/, '')]), c.name);
        assert.equal(after.cards.at(-1).body, 'nova\n::::: cerca', c.name);
        if (before.cards.length) {
          const { revision: next } = jsonOf(await call(client, 'read_space', { space: c.name }), 1);
          const edited = await call(client, 'update_card', { space: c.name, cardId: 'c_a', text: ':::\n::::\n', revision: next });
          assert.equal(edited.isError, false, `${c.name}: ${textOf(edited)}`);
          const again = parseBoard(boardText(root, c.name));
          assert.deepEqual(again.cards.map((k) => k.body), [':::\n::::', 'nova\n::::: cerca'], c.name);
        }
      }
    });
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test('refused arguments are reported with their diagnostic', async () => {
  const root = makeWorkspace();
  const cases = [
    { tool: 'update_card', args: { text: 'x', revision: 'r' }, diagnostic: ['cardId', 'required', 'string'] },
    { tool: 'search', args: { query: 'a', limit: 0 }, diagnostic: ['limit', 'out_of_range', 'integer'] },
    { tool: 'search', args: { query: 7 }, diagnostic: ['query', 'wrong_type', 'string'] },
    { tool: 'read_space', args: { space: '', color: 'red' }, diagnostic: ['color', 'unknown_field', 'known field'] },
    { tool: 'read_space', args: { space: '../fora' }, diagnostic: ['space', 'out_of_range', 'string'] },
    { tool: 'create_card', args: { text: 'x', type: 'image' }, diagnostic: ['type', 'out_of_range', 'string'] },
  ];
  try {
    const text = boardText(root);
    await withServer(root, {}, async (client) => {
      for (const c of cases) assert.equal(failureOf(await call(client, c.tool, c.args)), 'tool_error', c.tool);
      const missing = await call(client, 'read_space', { space: 'nada' });
      assert.equal(failureOf(missing), 'tool_error');
    });
    const log = records(root);
    assert.deepEqual(log.slice(0, cases.length).map((r) => [r.status, r.failure,
      [r.diagnostic.field, r.diagnostic.reason, r.diagnostic.expected]]),
    cases.map((c) => ['rejected', 'tool_error', c.diagnostic]));
    assert.deepEqual([log.at(-1).status, log.at(-1).failure], ['error', 'tool_error']);
    assert.equal(boardText(root), text);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test('an oversized record is shortened to fit the 4096-byte limit', async () => {
  const root = makeWorkspace();
  try {
    await withServer(root, {}, async (client) => {
      const result = await call(client, 'search', { query: 'á'.repeat(6000) });
      assert.equal(result.isError, false);
    });
    const [record] = records(root);
    assert.ok(record.query.startsWith('ááá') && record.query.endsWith('…'));
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test('with access blocked or unreadable every tool call fails, also on a connection already open', async () => {
  const root = makeWorkspace();
  const access = join(root, '.vusk', 'mcp-access');
  const calls = [
    ['list_spaces', {}], ['read_space', { space: '' }], ['search', { query: 'pão' }],
    ['create_card', { text: 'x' }], ['update_card', { cardId: 'c_first001', text: 'x', revision: 'r' }],
  ];
  try {
    const text = boardText(root);
    await withServer(root, {}, async (client) => {
      assert.equal((await call(client, 'list_spaces')).isError, false, 'a missing access file allows');
      mkdirSync(join(root, '.vusk'), { recursive: true });
      for (const content of ['blocked\n', ' \tblocked\r\n', 'Allowed\n', 'allowed'.padEnd(17, ' '), Buffer.from([0x61, 0xff])]) {
        writeFileSync(access, content);
        for (const [name, args] of calls) {
          assert.equal(failureOf(await call(client, name, args)), 'workspace_access_blocked', `${name} with ${JSON.stringify(String(content))}`);
        }
      }
      writeFileSync(access, '  allowed\r\n');
      assert.equal((await call(client, 'list_spaces')).isError, false);
    });
    assert.equal(boardText(root), text);
    const blocked = records(root).filter((r) => r.failure === 'workspace_access_blocked');
    assert.equal(blocked.length, 25);
    assert.ok(blocked.every((r) => r.status === 'rejected'));
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

// A second process that holds the workspace write lock until it is stopped.
async function holdLock(root) {
  const child = spawn(LOCK_HOLDER, [root, '600000'], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', (code) => reject(new Error(`lock holder exited with ${code}`)));
  });
  return async () => {
    const exited = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    await exited;
  };
}

test('a held write lock or an announced transaction makes a write fail with workspace_busy', async () => {
  assert.ok(LOCK_HOLDER, 'VUSK_LOCK_HOLDER is not set');
  const root = makeWorkspace();
  try {
    await withServer(root, {}, async (client) => {
      const { revision } = jsonOf(await call(client, 'read_space', {}), 1);
      const text = boardText(root);
      const release = await holdLock(root);
      try {
        const busy = await call(client, 'update_card', { cardId: 'c_first001', text: 'x', revision });
        assert.equal(failureOf(busy), 'workspace_busy');
        assert.equal((await call(client, 'read_space', {})).isError, false, 'reading takes no lock');
      } finally {
        await release();
      }
      assert.equal(boardText(root), text);
      assert.ok(!existsSync(join(root, '.vusk', 'mutation-generation')), 'no generation without a change');

      mkdirSync(join(root, '.vusk', 'transactions'));
      const manifest = join(root, '.vusk', 'transactions', 'tx_abcd1234.json');
      writeFileSync(manifest, '{"version":1,"committed":false,"steps":[]}\n');
      assert.equal(failureOf(await call(client, 'create_card', { text: 'x' })), 'workspace_busy');
      assert.equal(boardText(root), text);
      rmSync(manifest);
      assert.equal((await call(client, 'create_card', { text: 'x' })).isError, false);
    });
    const busy = records(root).filter((r) => r.failure === 'workspace_busy');
    assert.deepEqual(busy.map((r) => [r.tool, r.status, r.write]), [['update_card', 'rejected', true], ['create_card', 'rejected', true]]);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test('the desktop program reads what the agent wrote and its activity, and its access switch stops the agent', async () => {
  const harness = await startHarness();
  try {
    const root = (await harness.ipc('default_workspace')).value;
    assert.equal((await harness.ipc('ws_open', { path: root })).status, 200);
    writeFileSync(join(root, 'board.md'), page('Meu canvas', [{ id: 'c_first001', body: 'Comprar pão' }]));
    await withServer(root, {}, async (client) => {
      assert.equal((await call(client, 'create_card', { text: 'do agente' })).isError, false);
      const read = await harness.ipc('fs_read_text', { path: 'board.md' });
      assert.deepEqual(parseBoard(read.value).cards.map((c) => c.body), ['Comprar pão', 'do agente']);

      const snapshot = (await harness.ipc('mcp_activity', {})).value;
      assert.equal(snapshot.cursor, cursor(root));
      assert.deepEqual(snapshot.events.map((e) => [e.tool, e.status, e.write, e.path, e.client]),
        [['create_card', 'done', true, 'board.md', 'agent-tier']]);
      assert.equal((await harness.ipc('mcp_activity', { previous: snapshot.cursor })).value, null);

      assert.equal((await harness.ipc('set_mcp_workspace_access', { allowed: false })).status, 200);
      assert.equal(failureOf(await call(client, 'read_space', {})), 'workspace_access_blocked');
      const refused = (await harness.ipc('mcp_activity', { previous: snapshot.cursor })).value.events.at(-1);
      assert.deepEqual([refused.tool, refused.status, refused.failure], ['read_space', 'rejected', 'workspace_access_blocked']);
      assert.equal((await harness.ipc('set_mcp_workspace_access', { allowed: true })).status, 200);
      assert.equal((await call(client, 'read_space', {})).isError, false);
    });
  } finally {
    await harness.stop();
  }
});

// The protocol itself, line by line, without the SDK's own checks in between.
function rawSession(root) {
  const child = spawn(MCP, ['--workspace', root], { stdio: ['pipe', 'pipe', 'pipe'] });
  const queue = [];
  const waiters = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    const waiter = waiters.shift();
    if (waiter) waiter(line);
    else queue.push(line);
  });
  // A program that ends fails the answer it owed rather than leaving the test waiting.
  let ended = null;
  child.once('exit', (code, signal) => {
    ended = new Error(`brask-loft-mcp ended (${signal ?? code})`);
    for (const waiter of waiters.splice(0)) waiter(Promise.reject(ended));
  });
  const next = () => (queue.length ? Promise.resolve(queue.shift())
    : ended ? Promise.reject(ended) : new Promise((r) => waiters.push(r)));
  const ask = async (message) => {
    child.stdin.write(`${typeof message === 'string' ? message : JSON.stringify(message)}\n`);
    return JSON.parse(await next());
  };
  child.stdin.on('error', () => {});  // writes to a program that ended: its answer fails instead
  const close = () => new Promise((r) => {
    if (ended) return r();
    child.once('exit', r);
    child.stdin.end();
  });
  return { child, ask, close };
}

test('speaks JSON-RPC: version negotiation, notifications, batches and errors', async () => {
  const root = makeWorkspace();
  const session = rawSession(root);
  const init = (id, protocolVersion) => ({ jsonrpc: '2.0', id, method: 'initialize',
    params: { protocolVersion, capabilities: {}, clientInfo: { name: 'raw', version: '1' } } });
  try {
    const cases = [
      ['tools before initialize', { jsonrpc: '2.0', id: 1, method: 'tools/list' }, { error: -32600 }],
      ['ping before initialize', { jsonrpc: '2.0', id: 2, method: 'ping' }, { result: {} }],
      ['an older revision is kept', init(3, '2024-11-05'), { version: '2024-11-05' }],
      ['an unknown revision gets the newest', init(4, '1999-01-01'), { version: LATEST_PROTOCOL_VERSION }],
      ['not JSON', '{"jsonrpc":', { error: -32700, id: null }],
      ['unknown method', { jsonrpc: '2.0', id: 'x', method: 'resources/list' }, { error: -32601 }],
      ['unknown tool', { jsonrpc: '2.0', id: 5, method: 'tools/call', params: { name: 'nope' } }, { error: -32602 }],
      ['not JSON-RPC 2.0', { id: 6, method: 'ping' }, { error: -32600 }],
      // Copying such a value once ended the program; it answers and the next lines are still served.
      ['params nested 100,000 levels', `{"jsonrpc":"2.0","id":10,"method":"ping","params":{"a":${
        '['.repeat(100000)}${']'.repeat(100000)}}}`, { error: -32600, id: 10 }],
      ['arguments nested 100,000 levels', `{"jsonrpc":"2.0","id":11,"method":"tools/call","params":{"name":"search","arguments":${
        '{"q":'.repeat(100000)}1${'}'.repeat(100000)}}}`, { error: -32600, id: 11 }],
    ];
    for (const [label, message, expected] of cases) {
      const answer = await session.ask(message);
      assert.equal(answer.jsonrpc, '2.0', label);
      if ('id' in expected) assert.equal(answer.id, expected.id, label);
      else if (typeof message === 'object' && 'id' in message) assert.equal(answer.id, message.id, label);
      if (expected.error) assert.equal(answer.error?.code, expected.error, label);
      if (expected.result) assert.deepEqual(answer.result, expected.result, label);
      if (expected.version) {
        assert.equal(answer.result.protocolVersion, expected.version, label);
        assert.deepEqual(answer.result.capabilities, { tools: { listChanged: false } }, label);
      }
    }
    // A notification gets no answer: the next line is the ping's.
    session.child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' })}\n`);
    assert.equal((await session.ask({ jsonrpc: '2.0', id: 7, method: 'ping' })).id, 7);
    const batch = await session.ask([{ jsonrpc: '2.0', id: 8, method: 'ping' },
      { jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 1 } },
      { jsonrpc: '2.0', id: 9, method: 'tools/list' }]);
    assert.deepEqual(batch.map((a) => a.id), [8, 9]);
    assert.deepEqual(batch[1].result.tools.map((t) => t.name), ['list_spaces', 'read_space', 'search']);
  } finally {
    await session.close();
    rmSync(root, { recursive: true, force: true });
  }
});
