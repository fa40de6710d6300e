// The phone against the real console's executed commands and published
// states: a fader drag moving the engine, changes made on the console coming
// back, meters from a tone, mutes and solos reaching the engine. They wait for
// the console to publish its state (the remote tick); without it they skip,
// and fail under CI, where the console always publishes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { ConsoleHost, launchBrowser, startTogether, pairedWithConsole, until } from './lib/harness.mjs';
import { skipOutsideCi } from '../support/skip.mjs';

let host, browser, publishes = false;
before(async () => {
  [host, browser] = await startTogether(ConsoleHost.start, launchBrowser);
  // Does this console publish its state to phones? Asked until it does, for
  // ten seconds at most.
  const { page, context } = await pairedWithConsole(browser, host, { fakeClock: false });
  const hasStrips = () => page.evaluate(async () => {
    const token = sessionStorage.getItem('velk.remote.token');
    const s = await (await fetch('/api/state', { headers: { Authorization: 'Bearer ' + token } })).json();
    return !!(s && s.strips && s.strips.channel && s.strips.channel.length);
  });
  publishes = await until(hasStrips, 10000, 'a published state').catch(() => false);
  await context.close();
});
after(async () => { await Promise.all([browser?.close(), host?.stop()]); });

const waiting = 'the console does not publish its state to phones (remote commands, states and tick)';

async function phone(t) {
  if (!publishes && skipOutsideCi(t, waiting)) return null;
  const p = await pairedWithConsole(browser, host, { fakeClock: false });
  await until(() => p.page.isVisible('.strip[data-kind="channel"]'), 10000, 'the strips');
  t.after(() => p.context.close());
  return p;
}
const strip = (page, i) => page.locator(`.strip[data-kind="channel"][data-index="${i}"]`);

test("a fader dragged on the phone sets the engine's gain to the fader law of the cap's final position", async t => {
  const p = await phone(t);
  if (!p) return;
  const { page } = p;
  const commands = [];
  page.on('request', r => { if (r.url().endsWith('/api/control-batch')) commands.push(...JSON.parse(r.postData())); });
  const cap = strip(page, 1).locator('.cap');
  const b = await cap.boundingBox();
  await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
  await page.mouse.down();
  for (let i = 1; i <= 20; ++i) { await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2 + i * 3); await new Promise(r => setTimeout(r, 20)); }
  await page.mouse.up();
  await until(() => commands.some(c => c.type === 'fader'), 15000, 'the fader commands');
  await new Promise(r => setTimeout(r, 300));
  const last = commands.filter(c => c.type === 'fader').at(-1);
  const s = await until(async () => { const x = await host.ask('strip', { strip: 1 }); return Math.abs(x.fader - last.value) < 1e-4 && x; }, 15000, 'the console at the final position');
  assert.ok(Math.abs(s.engineGain - s.lawGain) < 1e-6, `engine gain ${s.engineGain}, fader law ${s.lawGain}`);
  assert.equal(await cap.textContent(), await page.evaluate(v => VelkRules.levelText(VelkRules.dbFromPosition(v)), last.value));
});

test('a fader, mute and name changed on the console appear on the phone, names as literal text', async t => {
  const p = await phone(t);
  if (!p) return;
  const { page } = p;
  const name = '<img src=x onerror="window.__owned=1">';
  await host.ask('setStrip', { strip: 2, fader: 49, mute: true, name });
  await until(async () => (await strip(page, 2).locator('.mute').textContent()) === 'MUTED', 15000, 'MUTED on the phone');
  await until(async () => (await strip(page, 2).locator('.level').textContent()) === '-10.0 dB', 15000, 'the level on the phone');
  // Names come with the full state, every 1200 ms.
  await until(async () => (await strip(page, 2).locator('.name').textContent()) === name, 8000, 'the name on the phone');
  assert.equal(await page.evaluate(() => [window.__owned, document.querySelectorAll('.strips img').length]).then(x => x.join()), ',0');
});

test('MUTE, PFL and CLEAR SOLO on the phone reach the console', async t => {
  const p = await phone(t);
  if (!p) return;
  const { page } = p;
  const before = await host.ask('strip', { strip: 6 });
  await strip(page, 6).locator('.mute').click();
  await until(async () => (await host.ask('strip', { strip: 6 })).mute !== before.mute, 15000, 'the mute on the console');
  await strip(page, 6).locator('.pfl').click();
  await until(async () => (await host.ask('strip', { strip: 6 })).pfl === true, 15000, 'PFL on the console');
  await page.click('#clearSolo');
  await until(async () => (await host.ask('strip', { strip: 6 })).pfl === false, 15000, 'PFL cleared');
});

// A 0.5 peak is -6.0 dB, which the taper puts at 59.5 % of the meter's height.
test('meters from a tone on input 1 appear on the phone in their colour', async t => {
  if (!process.env.JACK_DEFAULT_SERVER && skipOutsideCi(t, 'needs the JACK server of scripts/test.sh')) return;
  const p = await phone(t);
  if (!p) return;
  const { page } = p;
  assert.equal((await host.ask('startAudio')).ok, true);
  assert.equal((await host.ask('tone')).ok, true);
  await host.ask('setStrip', { strip: 0, fader: 75 });
  const bar = strip(page, 0).locator('.meter.l b');
  const height = async () => parseFloat(await bar.evaluate(e => e.style.height));
  await until(async () => (await height()) > 50, 15000, 'the meter of channel 1');
  const engine = (await host.ask('monitorPeak')).input;
  assert.ok(Math.abs(engine - 0.5) < 0.01, `the engine's meter of input 1 reads ${engine}`);
  assert.ok(Math.abs((await height()) - 59.5) <= 0.5, `the bar at ${await height()} %`);
  assert.equal(await bar.evaluate(e => getComputedStyle(e).backgroundColor), 'rgb(99, 207, 121)', 'green below 0 dB');
});
