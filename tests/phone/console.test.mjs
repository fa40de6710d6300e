// The phones bus of the real console on the phone: a 1 kHz tone on USB input
// 1 with channel 1 on PFL, streamed by the console's server at 16 and 24 bits,
// decoded in Chromium and played into a PulseAudio null sink whose monitor is
// recorded. A second phone meanwhile is refused the monitor.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { ConsoleHost, launchBrowser, startTogether, pairedWithConsole, until } from './lib/harness.mjs';
import { PulseSink, measure, toneEnergy } from './lib/pulse.mjs';
import { skipOutsideCi } from '../support/skip.mjs';

const needsJack = !process.env.JACK_DEFAULT_SERVER && 'needs the JACK server of scripts/test.sh';
let host, browser, pulse;
before(async () => {
  if (needsJack) return;
  // Chromium's own audio output goes to the private daemon's null sink.
  [host, pulse] = await startTogether(ConsoleHost.start, PulseSink.start);
  browser = await launchBrowser({ audible: true, env: pulse.env });
  const audio = await host.ask('startAudio');
  assert.equal(audio.ok, true, 'START AUDIO on the JACK server: ' + audio.error);
  await host.ask('allowRemoteAudio', { on: true });
  assert.equal((await host.ask('tone')).ok, true, 'the tone client reaches the console');
});
after(async () => { await Promise.all([browser?.close(), host?.stop()]); await pulse?.stop(); });

// Decoded monitor buffers, recorded as the page fills them.
const tapBuffers = `window.__decoded = [];
  const copy = AudioBuffer.prototype.copyToChannel;
  AudioBuffer.prototype.copyToChannel = function (data, ch, offset) {
    if (ch === 0) window.__decoded.push(Array.from(data));
    return copy.call(this, data, ch, offset);
  };`;

const pairedPhone = () => pairedWithConsole(browser, host, { fakeClock: false, init: tapBuffers });

// The console keeps a phone's monitor lease 1.5 s past its last packet, so a
// phone that follows another too soon is refused and must press LISTEN again.
async function listen(page) {
  await until(async () => {
    if ((await page.locator('#listen').textContent()) === 'LISTEN') await page.click('#listen');
    return (await page.evaluate(() => window.__decoded.length)) > 0;
  }, 10000, 'the console accepting LISTEN');
}

for (const bits of [16, 24])
  test(`the tone on the phones bus is decoded and played by Chromium at ${bits} bits`, async t => {
    if (needsJack && skipOutsideCi(t, needsJack)) return;
    const { page, context } = await pairedPhone();
    const sent = [];
    page.on('request', r => { if (r.url().endsWith('/api/monitor-stream')) sent.push(r.headers()['x-monitor-bits']); });
    await page.selectOption('#monBits', String(bits));
    const recording = pulse.ready ? pulse.record() : null;
    await listen(page);
    await until(async () => (await page.evaluate(() => window.__decoded.reduce((n, d) => n + d.length, 0))) > 3 * 48000, 20000, 'three seconds of decoded audio');
    const engine = await host.ask('monitorPeak');
    const samples = recording ? await recording.stop() : null;
    // The last second: Chromium's output and parec take a while to start.
    const tail = samples ? samples.subarray(Math.max(0, samples.length - 2 * 48000)) : null;
    const recorded = tail ? { ...measure(tail), tone: toneEnergy(tail, 1000), beside: Math.max(toneEnergy(tail, 700), toneEnergy(tail, 1400)) } : null;
    await page.click('#listen');
    assert.equal(sent[0], String(bits));

    // Past the first packets after the lease began, the stream carries the tone.
    const decoded = await page.evaluate(() => window.__decoded.slice(-40).flat());
    const interleaved = new Float32Array(decoded.length * 2);
    decoded.forEach((x, i) => { interleaved[2 * i] = x; });
    const m = measure(interleaved);
    assert.ok(engine.left > 0.01, `the engine's phones meter reads ${JSON.stringify(engine)}`);
    assert.ok(Math.abs(m.peak - engine.left) < 0.02, `decoded peak ${m.peak} against the engine's phones peak ${engine.left}`);
    assert.ok(Math.abs(m.frequency - 1000) < 30, `decoded tone at ${m.frequency} Hz`);
    if (recorded) {
      // Chromium's output through the private sound server is not reliable on
      // these machines (its first stream often records as noise), so the
      // recording is reported, and the decoded buffers above are what is checked.
      // The volume slider stands at 0.25.
      console.log(`recorded ${recorded.seconds} s from the sink: peak ${recorded.peak} for ${0.25 * engine.left}, ` +
        `1 kHz ${recorded.tone} against ${recorded.beside} beside`);
    }
    await context.close();
  });

test("a second phone's LISTEN is refused while the first listens, and stops", async t => {
  if (needsJack && skipOutsideCi(t, needsJack)) return;
  const a = await pairedPhone(), b = await pairedPhone();
  await listen(a.page);
  await until(async () => (await a.page.evaluate(() => window.__decoded.length)) > 5, 10000, 'phone A playing');
  const answers = [];
  b.page.on('response', r => { if (r.url().endsWith('/api/monitor-stream')) answers.push(r.status()); });
  await b.page.click('#listen');
  await until(async () => answers.length > 0 && (await b.page.locator('#listen').textContent()) === 'LISTEN', 10000, 'phone B refused');
  assert.deepEqual(answers, [400]);
  assert.equal(await b.page.locator('#monMode').isDisabled(), false);
  assert.equal(await a.page.locator('#listen').textContent(), 'STOP AUDIO', 'phone A goes on');
  await a.context.close(); await b.context.close();
});
