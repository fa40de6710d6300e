// The page's pure rules, run as tables in Chromium: the fader taper both ways,
// level texts, meter colours, the command queue, fast-state merging with the
// pending hold, monitor packet parsing and the monitor player's schedule.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPhone, ScriptedServer, json } from './lib/harness.mjs';

let browser, server, page;
before(async () => {
  server = await ScriptedServer.start((req, res) => json(res, 401, { error: 'Pairing required' }));
  browser = await launchBrowser();
  ({ page } = await openPhone(browser, server.url));
});
after(async () => { await browser?.close(); await server?.stop(); });

const rules = (fn, arg) => page.evaluate(([body, a]) => new Function('R', 'arg', body)(window.VelkRules, a), [fn, arg]);

test('the taper maps positions to dB and back through its points, clamped at both ends', async () => {
  const table = [[-5, -90], [0, -90], [3, -75], [6, -60], [12, -50], [20, -40], [28, -30], [49, -10], [62, -5],
    [75, 0], [81.25, 2.5], [87.5, 5], [100, 10], [120, 10]];
  const out = await rules('return arg.map(([p]) => [R.dbFromPosition(p), R.positionFromDb(R.dbFromPosition(p))])', table);
  table.forEach(([p, db], i) => {
    assert.ok(Math.abs(out[i][0] - db) < 1e-9, `position ${p} gives ${out[i][0]} dB, wants ${db}`);
    assert.ok(Math.abs(out[i][1] - Math.min(100, Math.max(0, p))) < 1e-9, `dB ${db} maps back to ${out[i][1]}`);
  });
  const edges = await rules('return [R.positionFromDb(-200), R.positionFromDb(-90), R.positionFromDb(40), R.dbFromPosition(NaN)]');
  assert.deepEqual(edges, [0, 0, 100, -90]);
});

test('level texts: minus infinity at or below -90 dB, one decimal with a sign for positive values', async () => {
  const table = [[-120, '−∞'], [-90, '−∞'], [-89.99, '-90.0 dB'], [-12.5, '-12.5 dB'], [0, '0.0 dB'], [5, '+5.0 dB'], [0.04, '+0.0 dB'], [10, '+10.0 dB']];
  const out = await rules('return arg.map(([db]) => R.levelText(db))', table);
  assert.deepEqual(out, table.map(r => r[1]));
});

test('meters: colours at their thresholds and heights on the taper rounded to half a percent', async () => {
  const db = x => Math.pow(10, x / 20);
  const table = [[0, '#63cf79', 0], [-1, '#63cf79', 0], [NaN, '#63cf79', 0], [db(-0.01), '#63cf79', 75], [1, '#e8af3e', 75],
    [db(5), '#e8af3e', 87.5], [db(5.01), '#ea5256', 87.5], [db(-30), '#63cf79', 28], [db(-20), '#63cf79', 38.5]];
  const out = await rules('return arg.map(([v]) => [R.meterColour(R.meterDb(v)), R.meterHeight(v)])', table.map(r => [Number.isNaN(r[0]) ? 'x' : r[0]]));
  table.forEach(([v, colour, height], i) => {
    assert.equal(out[i][0], colour, `colour of ${v}`);
    assert.equal(out[i][1], height, `height of ${v}`);
  });
});

test('the queue replaces a waiting position of the same control, and only across continuous commands', async () => {
  const cases = [
    { name: 'a new fader position replaces the waiting one and moves to the end',
      queue: [{ type: 'fader', kind: 'channel', index: 0, value: 10 }, { type: 'fader', kind: 'channel', index: 1, value: 20 }],
      add: { type: 'fader', kind: 'channel', index: 0, value: 30 }, want: [[ 'fader', 1, 20 ], [ 'fader', 0, 30 ]] },
    { name: 'a mute between two positions keeps all three',
      queue: [{ type: 'fader', kind: 'channel', index: 0, value: 10 }, { type: 'mute', kind: 'channel', index: 0 }],
      add: { type: 'fader', kind: 'channel', index: 0, value: 30 }, want: [[ 'fader', 0, 10 ], [ 'mute', 0, undefined ], [ 'fader', 0, 30 ]] },
    { name: 'a send with value and on replaces a waiting one (the page counts it continuous)',
      queue: [{ type: 'send', kind: 'channel', index: 2, bank: 'bus', route: 3, value: -10, on: true }],
      add: { type: 'send', kind: 'channel', index: 2, bank: 'bus', route: 3, value: -5, on: true }, want: [[ 'send', 2, -5 ]] },
    { name: 'a send to another route is kept',
      queue: [{ type: 'send', kind: 'channel', index: 2, bank: 'bus', route: 3, value: -10 }],
      add: { type: 'send', kind: 'channel', index: 2, bank: 'bus', route: 4, value: -5 }, want: [[ 'send', 2, -10 ], [ 'send', 2, -5 ]] },
    { name: 'pointer moves of one generation coalesce, presses stay',
      queue: [{ type: 'guiPointer', kind: 'channel', index: 0, slot: 0, owner: 'o', generation: 4, action: 0, x: 0.1 },
        { type: 'guiPointer', kind: 'channel', index: 0, slot: 0, owner: 'o', generation: 4, action: 1, x: 0.2 }],
      add: { type: 'guiPointer', kind: 'channel', index: 0, slot: 0, owner: 'o', generation: 4, action: 1, x: 0.3 },
      want: [[ 'guiPointer', 0, undefined ], [ 'guiPointer', 0, undefined ]] },
    { name: 'a parameter of another slot is kept',
      queue: [{ type: 'parameter', kind: 'channel', index: 0, slot: 1, parameter: 2, value: 0.5 }],
      add: { type: 'parameter', kind: 'channel', index: 0, slot: 2, parameter: 2, value: 0.6 }, want: [[ 'parameter', 0, 0.5 ], [ 'parameter', 0, 0.6 ]] },
  ];
  for (const c of cases) {
    const out = await rules('return R.coalesce(arg.queue, arg.add).map(q => [q.type, q.index, q.value])', c);
    assert.deepEqual(out, c.want, c.name);
  }
  const last = await rules(`const q = R.coalesce([{type:'guiPointer',kind:'channel',index:0,slot:0,owner:'o',generation:4,action:1,x:0.2}],
    {type:'guiPointer',kind:'channel',index:0,slot:0,owner:'o',generation:4,action:1,x:0.3}); return q.map(c => c.x);`);
  assert.deepEqual(last, [0.3]);
});

test('commands keep the member order given and leave out members without a value', async () => {
  const out = await rules(`return JSON.stringify(R.command('send', [['kind','channel'],['index',3],['bank','bus'],['route',4],['value',undefined],['on',true]]))`);
  assert.equal(out, '{"type":"send","kind":"channel","index":3,"bank":"bus","route":4,"on":true}');
});

test('a fast state merges unless older; pending moves hold until the console matches them', async () => {
  const out = await rules(`
    const state = () => ({ revision: 5, strips: { channel: [{ level: 75, db: 0, pan: 0 }], bus: [{ level: 75, db: 0, pan: 0 }] } });
    const results = {};
    let s = state();
    results.older = [R.mergeFast(s, { revision: 4, values: { channel: [[10, 0.5, true, false, false]] } }, new Map()), s.strips.channel[0].level];
    s = state();
    results.newer = [R.mergeFast(s, { revision: 6, values: { channel: [[10, 0.5, true, true, true]] }, meters: { input: [0.5] } }, new Map()),
      s.revision, s.strips.channel[0], s.meters.input[0]];
    s = state();
    results.noValues = R.mergeFast(s, { revision: 9 }, new Map());
    // Fader held at position 40 on a channel: 40.02 does not match, 40.01 does.
    const pending = new Map();
    R.remember(pending, { type: 'fader', kind: 'channel', index: 0, value: 40 }, 1000);
    R.remember(pending, { type: 'pan', kind: 'channel', index: 0, value: 0.5 }, 1000);
    s = state();
    R.mergeFast(s, { revision: 6, values: { channel: [[40.02, 0.502, false, false, false]] } }, pending);
    R.applyPending(s, pending, 1500);
    results.held = [pending.size, s.strips.channel[0].level, s.strips.channel[0].pan];
    R.mergeFast(s, { revision: 7, values: { channel: [[40.01, 0.501, false, false, false]] } }, pending);
    results.matched = [pending.size, s.strips.channel[0].level];
    // A bus fader holds in dB; after 2000 ms the console's value wins.
    const p2 = new Map();
    R.remember(p2, { type: 'fader', kind: 'bus', index: 0, value: -10 }, 1000);
    s = state();
    R.mergeFast(s, { revision: 6, values: { bus: [[75, 0, false, false, false]] } }, p2);
    R.applyPending(s, p2, 2999);
    results.busHeld = [s.strips.bus[0].level, s.strips.bus[0].db];
    R.mergeFast(s, { revision: 7, values: { bus: [[75, 0, false, false, false]] } }, p2);
    R.applyPending(s, p2, 3000);
    results.busExpired = [p2.size, s.strips.bus[0].db];
    return results;`);
  assert.deepEqual(out.older, [false, 75], 'an older revision is ignored');
  assert.equal(out.newer[0], true);
  assert.equal(out.newer[1], 6);
  assert.deepEqual(out.newer[2], { level: 10, db: -50 - 10 * 2 / 6, pan: 0.5, mute: true, pfl: true, stereo: true });
  assert.equal(out.newer[3], 0.5);
  assert.equal(out.noValues, false);
  assert.deepEqual(out.held, [2, 40, 0.5], 'within 0.02 and 0.002 the hold stays');
  assert.deepEqual(out.matched, [0, 40.01], 'within 0.01 and 0.001 the hold ends');
  assert.deepEqual(out.busHeld, [49, -10]);
  assert.deepEqual(out.busExpired, [0, 0]);
});

test('send values of the fast state update the shown routes, pre only where the route has a choice', async () => {
  const out = await rules(`
    const s = { revision: 1, strips: {}, sendRoutes: { key: 'channel:2', banks: [{ id: 'bus', routes: [{ index: 0, value: -90, on: false, pre: false }, { index: 1, value: -90, on: false }] }] } };
    R.mergeFast(s, { revision: 2, values: {}, sendKey: 'channel:2', sendValues: [['bus', 0, -6, true, true], ['bus', 1, -3, true, true], ['fx', 0, 1, true, true]] });
    const other = JSON.parse(JSON.stringify(s));
    R.mergeFast(other, { revision: 3, values: {}, sendKey: 'channel:3', sendValues: [['bus', 0, 0, false, false]] });
    return [s.sendRoutes.banks[0].routes, other.sendRoutes.banks[0].routes[0]];`);
  assert.deepEqual(out[0], [{ index: 0, value: -6, on: true, pre: true }, { index: 1, value: -3, on: true }]);
  assert.deepEqual(out[1], { index: 0, value: -6, on: true, pre: true }, "another strip's send key changes nothing");
});

test('monitor packets parse across any chunk boundary; bad rates and frame counts are refused; empty packets skipped', async () => {
  const out = await rules(`
    const packet = (rate, frames, bits, fill) => {
      const size = 8 + frames * (bits === 24 ? 6 : 4);
      const b = new Uint8Array(size), v = new DataView(b.buffer);
      v.setUint32(0, rate, true); v.setUint32(4, (frames | (bits === 24 ? 0x80000000 : 0)) >>> 0, true);
      for (let i = 0; i < frames * 2; ++i) {
        const x = fill(i);
        if (bits === 16) v.setInt16(8 + i * 2, x, true);
        else { b[8 + i * 3] = x & 255; b[9 + i * 3] = (x >> 8) & 255; b[10 + i * 3] = (x >> 16) & 255; }
      }
      return b;
    };
    const stream = [packet(48000, 3, 16, i => [32767, -32768, 16384, -16384, 0, 1][i]), packet(48000, 0, 16, () => 0),
      packet(44100, 2, 24, i => [8388607, -8388608, 4194304, -1][i])];
    const all = new Uint8Array(stream.reduce((n, p) => n + p.length, 0));
    let o = 0; for (const p of stream) { all.set(p, o); o += p.length; }
    const cuts = [];
    for (let size = 1; size <= all.length; ++size) {
      let left = new Uint8Array(0), got = [];
      for (let i = 0; i < all.length; i += size) { const r = R.parsePackets(left, all.subarray(i, i + size)); left = r.leftover; got.push(...r.packets); }
      cuts.push(JSON.stringify([got.map(p => [p.rate, p.frames, p.bits, Array.from(p.left), Array.from(p.right)]), left.length]));
    }
    const refused = [[7999, 1, 16], [384001, 1, 16], [48000, 4097, 16], [48000, 4097, 24]].map(([r, n, b]) => {
      try { R.parsePackets(new Uint8Array(0), packet(r, n, b, () => 0).subarray(0, 8)); return 'accepted'; } catch (e) { return e.message; }
    });
    const edges = [[8000, 1, 16], [384000, 4096, 16]].map(([r, n, b]) => R.parsePackets(new Uint8Array(0), packet(r, n, b, () => 0)).packets.length);
    return { distinct: [...new Set(cuts)], refused, edges };`);
  assert.equal(out.distinct.length, 1, 'every chunking gives the same packets');
  const [packets, leftover] = JSON.parse(out.distinct[0]);
  assert.equal(leftover, 0);
  assert.deepEqual(packets, [
    [48000, 3, 16, [32767 / 32768, 0.5, 0], [-1, -0.5, 1 / 32768]],
    [44100, 2, 24, [8388607 / 8388608, 0.5], [-1, -1 / 8388608]],
  ], 'the empty packet is skipped');
  assert.deepEqual(out.refused, Array(4).fill('Invalid monitor packet'));
  assert.deepEqual(out.edges, [1, 1], '8000 Hz and 4096 frames are accepted');
});

test('the schedule: underruns raise the target by the step up to the largest; a large backlog is discarded', async () => {
  const out = await rules(`
    const p = { profile: 'balanced', scheduleTime: 0, target: 0.15, underruns: 0 };
    const log = [];
    let first = R.schedule(p, 10, 480, 48000);
    log.push(['first', first.underrun, +first.start.toFixed(6), first.playbackRate]);
    const targets = [];
    for (let i = 0; i < 8; ++i) { const r = R.schedule(p, p.scheduleTime + 1, 480, 48000); targets.push([r.underrun, +p.target.toFixed(6)]); }
    // Ahead by more than target + 0.04 plays 1.5 % faster.
    const q = { profile: 'low', scheduleTime: 0, target: 0.04, underruns: 0 };
    R.schedule(q, 0, 1, 48000); q.scheduleTime = 0.1;
    const fast = R.schedule(q, 0.01, 4800, 48000);
    // More than max(0.45, target + 0.35) ahead is discarded.
    const s = { profile: 'stable', scheduleTime: 0, target: 0.6, underruns: 0 };
    R.schedule(s, 0, 1, 48000); s.scheduleTime = 0.949;
    const keep = R.schedule(s, 0, 1, 48000); s.scheduleTime = 0.951;
    const drop = R.schedule(s, 0, 1, 48000);
    const l = { profile: 'low', scheduleTime: 0, target: 0.04, underruns: 0 };
    R.schedule(l, 0, 1, 48000); l.scheduleTime = 0.451;
    const dropLow = R.schedule(l, 0, 1, 48000);
    return { log, targets, underruns: p.underruns, fast: [fast.playbackRate, fast.start], keep: keep.discard, drop: [drop.discard, drop.start], dropLow: dropLow.discard };`);
  assert.deepEqual(out.log, [['first', false, 10.15, 1]], 'the first packet starts one target ahead, no underrun');
  assert.deepEqual(out.targets, [[true, 0.175], [true, 0.2], [true, 0.225], [true, 0.25], [true, 0.275], [true, 0.3], [true, 0.3], [true, 0.3]]);
  assert.equal(out.underruns, 8);
  assert.deepEqual(out.fast, [1.015, 0.1]);
  assert.equal(out.keep, false);
  assert.deepEqual(out.drop, [true, 0.6]);
  assert.equal(out.dropLow, true, 'at least 0.45 s for a small target');
});

test('profiles, bit depths, back-off and the statistics line', async () => {
  const out = await rules(`return {
    stored: ['low', 'balanced', 'stable', 'turbo', null].map(R.storedProfile),
    chosen: ['low', 'turbo'].map(R.chosenProfile),
    bits: ['24', '16', '32', null].map(R.storedBits),
    delays: [0, 1, 2, 5, 10, 11, 50].map(R.reconnectDelay),
    stats: [R.statsText(false, 0, 0.15, 0, 0), R.statsText(true, 0.1234, 0.175, 2, 3)],
    pins: ['12345', '123456', ' 123456 ', '12a456', '1234567'].map(R.pinValid),
    serials: [R.haSerial(5, 3), R.haSerial(5, 100)],
    steps: [0, 1, 2, 3, 9999, 10000].map(R.sliderStep) }`);
  assert.deepEqual(out.stored, ['low', 'balanced', 'stable', 'balanced', 'balanced']);
  assert.deepEqual(out.chosen, ['low', 'stable']);
  assert.deepEqual(out.bits, [24, 16, 16, 16]);
  assert.deepEqual(out.delays, [0, 50, 100, 250, 500, 500, 500]);
  assert.deepEqual(out.stats, ['OFF · TARGET 150 ms · UNDERRUN 0 · RETRY 0', 'BUFFER 123 ms · TARGET 175 ms · UNDERRUN 2 · RETRY 3']);
  assert.deepEqual(out.pins, [false, true, true, false, false]);
  assert.deepEqual(out.serials, [6, 100]);
  assert.deepEqual(out.steps, [0.001, 0.001, 1, 0.5, 1 / 9998, 0.001]);
});

test('a failed batch is sent again only when every command in it sets a value; toggles and gestures act each time', async () => {
  const table = [
    [{ type: 'fader', kind: 'channel', index: 0, value: 50 }, true],
    [{ type: 'pan', kind: 'channel', index: 0, value: -0.5 }, true],
    [{ type: 'parameter', kind: 'channel', index: 0, slot: 0, parameter: 1, value: 0.5 }, true],
    [{ type: 'send', kind: 'channel', index: 0, bank: 'bus', route: 2, on: false }, true],
    [{ type: 'pfl', kind: 'channel', index: 0, on: true }, true],
    [{ type: 'pfl', kind: 'channel', index: 0 }, false],
    [{ type: 'select', kind: 'bus', index: 3, slot: 0 }, true],
    [{ type: 'haGain', grant: 'x', serial: 7, index: 0, value: 20 }, true],
    [{ type: 'mute', kind: 'channel', index: 0 }, false],
    [{ type: 'clearPfl' }, false],
    [{ type: 'guiPointer', action: 0 }, false],
    [{ type: 'guiWheel', direction: 1 }, false],
    [{ type: 'guiOpen', owner: 'o' }, false],
    [null, false],
  ];
  const out = await rules('return arg.map(([c]) => R.absolute(c))', table);
  assert.deepEqual(out, table.map(r => r[1]), JSON.stringify(table.map(r => r[0] && r[0].type)));
});

test('a refused pairing reads as a wrong PIN unless the console says it is a lock-out, with its seconds', async () => {
  const wrong = 'PIN salah atau remote mixer sedang OFF.';
  const table = [
    [{ ok: false }, wrong],
    [null, wrong],
    [{ ok: false, locked: true, seconds: 60 }, 'Pairing dikunci karena terlalu banyak PIN salah. Coba lagi dalam 60 detik.'],
    [{ ok: false, locked: true, seconds: 1 }, 'Pairing dikunci karena terlalu banyak PIN salah. Coba lagi dalam 1 detik.'],
    [{ ok: false, locked: true }, wrong],
    [{ ok: false, locked: true, seconds: '<b>9</b>' }, wrong],
  ];
  const out = await rules('return arg.map(([a]) => R.pairRefusal(a))', table);
  assert.deepEqual(out, table.map(r => r[1]));
});
