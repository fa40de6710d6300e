// The monitor player against a scripted stream server: LISTEN and STOP AUDIO,
// the statistics line, stored profile and bit depth, and the faults the real
// server does not make (silence, a bad packet, pauses, a burst), with the
// reconnect delays run on the page's clock.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, until } from './lib/harness.mjs';
import { startScriptedConsole, pairedPhone, TOKEN } from './lib/scriptedConsole.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// Audio contexts the page makes, so that a test can see them closed.
const watchContexts = `window.__contexts = [];
  const Real = window.AudioContext;
  window.AudioContext = class extends Real { constructor(o) { super(o); window.__contexts.push(this); } };`;

export function packet(frames, { rate = 48000, bits = 16, amplitude = 0.5 } = {}) {
  const b = Buffer.alloc(8 + frames * (bits === 24 ? 6 : 4));
  b.writeUInt32LE(rate, 0);
  b.writeUInt32LE((frames | (bits === 24 ? 0x80000000 : 0)) >>> 0, 4);
  for (let i = 0; i < frames; ++i) {
    const x = amplitude * Math.sin(2 * Math.PI * 1000 * i / rate);
    for (let ch = 0; ch < 2; ++ch)
      if (bits === 16) b.writeInt16LE(Math.round(x * 32767), 8 + i * 4 + ch * 2);
      else b.writeIntLE(Math.round(x * 8388607), 8 + i * 6 + ch * 3, 3);
  }
  return b;
}

async function setUp(t, streamer, { init = '' } = {}) {
  const c = await startScriptedConsole();
  c.streams = [];
  c.route = (req, res, raw) => {
    if (req.url !== '/api/monitor-stream') return res.writeHead(404).end();
    const s = { req, res, closed: false };
    c.streams.push(s);
    res.on('close', () => { s.closed = true; });
    streamer(s, c.streams.length);
  };
  const phone = await pairedPhone(browser, c, { init: watchContexts + init });
  await until(() => phone.page.isVisible('#console'), 15000, 'the console');
  t.after(async () => { for (const s of c.streams) s.res.destroy(); await phone.context.close(); await c.stop(); });
  return { c, ...phone };
}
const settle = (ms = 150) => new Promise(r => setTimeout(r, ms));
const stats = page => page.locator('#monStats').textContent();
const head = res => res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Cache-Control': 'no-store, no-transform' });
// A live stream: a packet of 576 frames every 12 ms until the phone closes it.
const live = opts => s => {
  head(s.res);
  const timer = setInterval(() => { if (s.closed) clearInterval(timer); else s.res.write(packet(576, opts)); }, 12);
};

test('LISTEN plays with the volume at 0.25 and both lists locked; STOP AUDIO closes the stream and the audio context', async t => {
  const { c, page, errors } = await setUp(t, live());
  assert.equal(await stats(page), 'OFF · TARGET 150 ms · UNDERRUN 0 · RETRY 0');
  await page.click('#listen');
  await until(() => c.streams.length === 1, 15000, 'the stream request');
  const listen = page.locator('#listen');
  assert.equal(await listen.textContent(), 'STOP AUDIO');
  assert.equal(await listen.evaluate(e => e.classList.contains('lit')), true);
  assert.equal(await page.locator('#volume').isVisible(), true);
  assert.equal(await page.locator('#volume').inputValue(), '0.25');
  assert.equal(await page.locator('#monMode').isDisabled(), true);
  assert.equal(await page.locator('#monBits').isDisabled(), true);
  // A change that gets through anyway is undone.
  await page.evaluate(() => { const m = document.getElementById('monMode'); m.value = 'low'; m.dispatchEvent(new Event('change')); });
  assert.equal(await page.locator('#monMode').inputValue(), 'balanced');

  const h = c.streams[0].req.headers;
  assert.equal(h.authorization, 'Bearer ' + TOKEN);
  assert.equal(h['x-monitor-bits'], '16');
  assert.match(h['x-monitor-id'], /^[0-9a-z]{6,}$/);
  await settle(400);
  await page.clock.runFor(250);
  assert.match(await stats(page), /^BUFFER \d+ ms · TARGET \d+ ms · UNDERRUN \d+ · RETRY 0$/);
  const gain = await page.evaluate(() => window.__contexts.length);
  assert.equal(gain, 1);

  await page.click('#listen');
  await until(() => c.streams[0].closed, 15000, 'the stream closed');
  assert.equal(await page.evaluate(() => window.__contexts[0].state), 'closed');
  assert.equal(await listen.textContent(), 'LISTEN');
  assert.equal(await page.locator('#volume').isVisible(), false);
  assert.equal(await page.locator('#monMode').isDisabled(), false);
  assert.deepEqual(errors, []);
});

test('hiding the page stops listening', async t => {
  const { c, page } = await setUp(t, live());
  await page.click('#listen');
  await until(() => c.streams.length === 1, 15000, 'the stream request');
  await page.evaluate(() => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await until(() => c.streams[0].closed, 15000, 'the stream closed');
  assert.equal(await page.locator('#listen').textContent(), 'LISTEN');
  assert.equal(await page.evaluate(() => window.__contexts[0].state), 'closed');
});

test('profile and bit depth are kept in local storage; unknown stored values fall back as the page says', async t => {
  const { c, page } = await setUp(t, live({ bits: 24 }), { init: `localStorage.setItem('velk.remote.monitorMode', 'turbo'); localStorage.setItem('velk.remote.monitorBits', '24');` });
  assert.equal(await page.locator('#monMode').inputValue(), 'balanced', 'an unknown stored profile is ignored');
  assert.equal(await page.locator('#monBits').inputValue(), '24');
  await page.selectOption('#monMode', 'low');
  assert.equal(await page.evaluate(() => localStorage.getItem('velk.remote.monitorMode')), 'low');
  // A choice the list does not hold becomes "stable".
  await page.evaluate(() => { const m = document.getElementById('monMode'); m.append(new Option('x', 'x')); m.value = 'x'; m.dispatchEvent(new Event('change')); });
  assert.equal(await page.evaluate(() => localStorage.getItem('velk.remote.monitorMode')), 'stable');
  await page.selectOption('#monBits', '16');
  assert.equal(await page.evaluate(() => localStorage.getItem('velk.remote.monitorBits')), '16');
  await page.selectOption('#monBits', '24');
  await page.click('#listen');
  await until(() => c.streams.length === 1, 15000, 'the stream request');
  assert.equal(c.streams[0].req.headers['x-monitor-bits'], '24');
});

test('an answer 400 stops listening', async t => {
  const { c, page } = await setUp(t, s => { s.res.writeHead(400, { 'Content-Type': 'application/json' }); s.res.end('{"error":"Monitor is in use on another phone"}'); });
  await page.click('#listen');
  await until(async () => (await page.locator('#listen').textContent()) === 'LISTEN', 15000, 'LISTEN again');
  assert.equal(c.streams.length, 1, 'not opened again');
  assert.equal(await page.locator('#monMode').isDisabled(), false);
});

test('a silent stream is aborted after 3 s and reopened after 50 ms, then 100 ms; a bad packet counts as a failure and a retry', async t => {
  const { c, page } = await setUp(t, (s, n) => {
    head(s.res);
    if (n === 3) s.res.write(packet(10, { rate: 7999 }));
  });
  await page.click('#listen');
  await until(() => c.streams.length === 1, 15000, 'the first stream');
  await page.clock.runFor(2999); await settle();
  assert.equal(c.streams[0].closed, false, 'still waiting before 3 s');
  // The watchdog looks every 500 ms: the abort falls at exactly 3000 ms. The
  // page names the retry once it has set the reopen timer.
  await page.clock.runFor(1);
  await until(async () => c.streams[0].closed && (await page.locator('#listen').textContent()) === 'AUDIO RETRY…', 15000, 'the abort');
  assert.equal(c.streams[0].closed, true, 'aborted by the watchdog');
  assert.equal(await page.locator('#listen').textContent(), 'AUDIO RETRY…');
  await page.clock.runFor(49); await settle(300);
  assert.equal(c.streams.length, 1, 'no reopen before 50 ms');
  await page.clock.runFor(1); await until(() => c.streams.length === 2, 15000, 'reopened after 50 ms');

  // The page's abort has run its catch (and set the reopen timer) by the
  // time the server sees the connection close.
  await page.clock.runFor(2999);
  await page.clock.runFor(1);
  await until(() => c.streams[1].closed, 15000, 'the second abort');
  assert.equal(c.streams[1].closed, true);
  await page.clock.runFor(99); await settle(300);
  assert.equal(c.streams.length, 2, 'no reopen before 100 ms');
  await page.clock.runFor(1); await until(() => c.streams.length === 3, 15000, 'reopened after 100 ms');

  // The third answers a packet at 7999 Hz: its bytes reset the failure
  // count before they are refused, so this failure waits 50 ms again.
  await settle(300);
  await page.clock.runFor(49); await settle(300);
  assert.equal(c.streams.length, 3);
  await page.clock.runFor(1); await until(() => c.streams.length === 4, 15000, 'reopened after 50 ms');
  await page.clock.runFor(250);
  assert.match(await stats(page), / · RETRY 3$/);
});

// Every buffer the player starts: where it starts and ends on the audio clock
// and the audio clock when it was scheduled.
const watchBuffers = `window.__played = [];
  const realStart = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (when, ...rest) {
    window.__played.push({ when, end: when + this.buffer.duration / this.playbackRate.value, now: this.context.currentTime });
    return realStart.call(this, when, ...rest);
  };`;

test('pauses in the stream underrun and raise the target by the step up to its largest; a burst is cut to the target', async t => {
  const { c, page } = await setUp(t, s => head(s.res), { init: watchBuffers });
  const played = () => page.evaluate(() => window.__played.length);
  // The audio clock runs in real time whatever the page's timers do: a packet
  // is written only once the page has played the one before it out, so each
  // pause is an underrun on any machine. The page's clock moves 250 ms per
  // packet, far from the 3 s watchdog.
  const ranOut = () => page.evaluate(() => window.__contexts[0].currentTime > window.__played.at(-1).end);
  await page.click('#listen');
  await until(() => c.streams.length === 1, 15000, 'the stream request');
  const stream = c.streams[0];
  for (let i = 1; i <= 9; ++i) {
    stream.res.write(packet(480));
    await until(async () => (await played()) === i, 15000, `packet ${i} scheduled`);
    await until(ranOut, 15000, `packet ${i} played out`);
    await page.clock.runFor(250);
    const underruns = i - 1;
    assert.equal(await stats(page), `BUFFER 0 ms · TARGET ${Math.min(300, 150 + 25 * underruns)} ms · UNDERRUN ${underruns} · RETRY 0`,
      'balanced grows by 25 ms per underrun up to 300 ms');
  }

  // Two seconds of audio at once: far more than max(0.45, target + 0.35) ahead.
  for (let i = 0; i < 50; ++i) stream.res.write(packet(1920));
  await until(async () => (await played()) === 59, 15000, 'the burst scheduled');
  await page.clock.runFor(250);
  const line = await stats(page);
  assert.match(line, /^BUFFER \d+ ms · TARGET 300 ms · UNDERRUN \d+ · RETRY 0$/);
  const ahead = Number(line.match(/^BUFFER (\d+) ms/)[1]);
  assert.ok(ahead <= 300 + 350 + 50, `a backlog past the limit is discarded (${ahead} ms ahead)`);
  // Measured on the audio clock as each buffer was scheduled, so that a slow
  // read of the line above cannot hide a backlog.
  const most = await page.evaluate(() => Math.max(...window.__played.slice(9).map(p => p.end - p.now)));
  assert.ok(most <= 0.3 + 0.35 + 0.05, `never more than the limit and one packet ahead (${Math.round(most * 1000)} ms)`);
  assert.equal(c.streams.length, 1, 'one stream throughout');
});
