// The send, channel, plug-in picture, meter and head-amp views against the
// real console: the host loads the project's test bundles into channel 1,
// shows the console on the test display so its plug-in editor can be
// captured, and reads back what the console, its engine and the hosted
// plug-ins did with what the phone sent.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { ConsoleHost, launchBrowser, startTogether, pairedWithConsole, until, artefactDir } from './lib/harness.mjs';
import { skipOutsideCi } from '../support/skip.mjs';

const needsJack = !process.env.JACK_DEFAULT_SERVER && 'needs the JACK server of scripts/test.sh';
let host, browser;
before(async () => {
  [host, browser] = await startTogether(ConsoleHost.start, launchBrowser);
  assert.equal((await host.ask('showConsole')).ok, true, 'the console in a window on the test display');
  // Channel 1: the editor bundle in insert 1, the one with a hostile parameter name in insert 2.
  for (const [slot, bundle] of [[0, 'VelkTestEditor'], [1, 'VelkTestHostile']]) {
    const loaded = await host.ask('loadPlugin', { strip: 0, slot, bundle });
    assert.equal(loaded.ok, true, `${bundle} into channel 1: ${loaded.error}`);
  }
});
after(async () => { await Promise.all([browser?.close(), host?.stop()]); });

async function phone(t, options = {}) {
  const p = await pairedWithConsole(browser, host, { fakeClock: false, ...options });
  await until(() => p.page.isVisible('.strip[data-kind="channel"]'), 10000, 'the strips');
  p.commands = [];
  p.page.on('request', r => { if (r.url().endsWith('/api/control-batch')) p.commands.push(...JSON.parse(r.postData())); });
  p.failed = [];
  p.page.on('requestfailed', r => p.failed.push(`${r.url()} ${r.failure()?.errorText} ${r.postData()}`));
  t.after(() => p.context.close());
  return p;
}
const pause = ms => new Promise(r => setTimeout(r, ms));
const text = locator => locator.textContent();

// A send of channel 1 as the console and its engine hold it.
async function sendOf(target) {
  const { id, ...send } = await host.ask('send', { strip: 0, target });
  return send;
}
// A drag in small steps, slower than the page's send interval.
async function drag(page, from, to, steps = 8) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= steps; ++i) {
    await page.mouse.move(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
    await pause(40);
  }
  await page.mouse.up();
}
// The centre of a thumb-only slider's thumb for a value.
async function thumb(slider, value, min, max) {
  const b = await slider.boundingBox();
  return { x: b.x + 14 + (value - min) / (max - min) * (b.width - 28), y: b.y + b.height / 2, width: b.width };
}

test("send view: a drag off the thumb changes nothing; ON and a thumb drag set the console's and the engine's send", async t => {
  const { page, commands } = await phone(t);
  // Channel 1 to bus 1 is the channel's ninth send destination.
  const bus1 = () => sendOf(8);
  const before = await bus1();
  assert.deepEqual([before.key, before.number], ['bus', 0]);
  await page.click('#vSend');
  await until(async () => (await page.locator('#sendBanks button').count()) > 0, 15000, 'the send banks');
  await page.locator('#sendBanks button', { hasText: /^BUS$/ }).click();
  const row = page.locator('.sendRow').first();
  assert.equal(await text(row.locator('span').first()), 'BUS 1');
  const slider = row.locator('.slider');

  const at = await thumb(slider, before.db, -90, 10);
  const off = { x: at.x + 0.4 * (at.width - 28), y: at.y };
  await drag(page, off, { x: off.x + 60, y: off.y });
  await pause(300);
  assert.deepEqual(commands.filter(c => c.type === 'send'), [], 'a touch off the thumb sends nothing');
  assert.deepEqual(await bus1(), before);

  if (!before.on) {
    await row.locator('button', { hasText: /^OFF$/ }).click();
    await until(async () => (await bus1()).on, 15000, 'the send on in the console');
  }
  const start = await thumb(slider, before.db, -90, 10);
  await drag(page, start, { x: start.x + 0.3 * (start.width - 28), y: start.y });
  await until(() => commands.some(c => c.type === 'send' && c.value !== undefined), 15000, 'the send level');
  await pause(300);
  const last = commands.filter(c => c.type === 'send' && c.value !== undefined).at(-1);
  assert.deepEqual({ ...last, value: 0 }, { type: 'send', kind: 'channel', index: 0, bank: 'bus', route: 0, value: 0 });
  assert.ok(Math.abs(last.value - (before.db + 30)) <= 0.5, `sent ${last.value} for a drag of 30 dB from ${before.db}`);
  const after = await until(async () => { const s = await bus1(); return Math.abs(s.db - last.value) < 1e-4 && s; }, 15000, 'the send level in the console');
  assert.equal(after.on, true);
  assert.ok(after.engineGain > 0 && Math.abs(after.engineGain - after.ruleGain) < 1e-6, `engine ${after.engineGain}, level rule ${after.ruleGain}`);
  assert.equal(await text(row.locator('.level')), await page.evaluate(v => VelkRules.levelText(v), last.value));
});

test("SEND ON FADER: a cap drag and MUTE on channel 1 set its send to the chosen bus in the console", async t => {
  const { page, commands } = await phone(t);
  // Bus 3: send destination 10 of a channel.
  const bus3 = () => sendOf(10);
  const before = await bus3();
  await page.click('#sofBtn');
  await page.selectOption('#sofBus', '2');
  const strip = page.locator('.strip[data-kind="channel"][data-index="0"]');
  await until(async () => (await text(strip.locator('.level'))).startsWith('B3 '), 15000, 'the send on the fader');
  assert.equal(await text(strip.locator('.mute')), before.on ? 'SEND ON' : 'SEND OFF');

  const cap = await strip.locator('.cap').boundingBox();
  const centre = { x: cap.x + cap.width / 2, y: cap.y + cap.height / 2 };
  await drag(page, centre, { x: centre.x, y: centre.y - 60 });
  await until(() => commands.some(c => c.type === 'send' && c.value !== undefined), 15000, 'the send level');
  await pause(300);
  const last = commands.filter(c => c.type === 'send' && c.value !== undefined).at(-1);
  assert.deepEqual({ ...last, value: 0 }, { type: 'send', kind: 'channel', index: 0, bank: 'bus', route: 2, value: 0 });
  assert.ok(last.value > before.db, `moved up from ${before.db} to ${last.value}`);
  await until(async () => Math.abs((await bus3()).db - last.value) < 1e-4, 15000, 'the send level in the console');
  assert.equal(commands.some(c => c.type === 'fader'), false, "the channel's own fader is left alone");

  await strip.locator('.mute').click();
  await until(async () => (await bus3()).on === !before.on, 15000, 'the send switched in the console');
  await until(async () => (await text(strip.locator('.mute'))) === (before.on ? 'SEND OFF' : 'SEND ON'), 15000, 'the switch on the phone');
});

test("channel view: the inserts show the plug-ins' names, a parameter slider moves the hosted plug-in, a hostile parameter name stays text", async t => {
  const { page, commands } = await phone(t);
  await page.click('#vChannel');
  const inserts = page.locator('#inserts button');
  await until(async () => (await inserts.count()) === 8 && (await text(inserts.nth(1))) !== 'INSERT 02 · EMPTY', 15000, 'the insert names');
  assert.deepEqual(await inserts.allTextContents(), ['INSERT 01 · VELK Test Plugin', 'INSERT 02 · VELK Test Plugin',
    ...[3, 4, 5, 6, 7, 8].map(n => `INSERT 0${n} · EMPTY`)]);
  assert.equal(await text(page.locator('#slotName')), 'VELK Test Plugin');
  assert.equal(await text(page.locator('#chTarget')), 'INPUT CHANNELS 01 · ' + (await host.ask('strip', { strip: 0 })).name);

  // Insert 1: the editor bundle's "Gain" and "Switch" first.
  await until(async () => (await page.locator('.paramRow').count()) >= 2, 15000, 'the parameters');
  const gain = await host.ask('parameter', { strip: 0, slot: 0, index: 0 });
  const row = page.locator('.paramRow').first();
  assert.equal(await text(row.locator('span').first()), gain.name);
  assert.equal(await text(row.locator('.muted')), gain.text);
  const slider = row.locator('.slider');
  const start = await thumb(slider, gain.value, 0, 1);
  await drag(page, start, { x: start.x + 0.25 * (start.width - 28), y: start.y });
  await until(() => commands.some(c => c.type === 'parameter'), 15000, 'the parameter command');
  await pause(300);
  const last = commands.filter(c => c.type === 'parameter').at(-1);
  assert.deepEqual({ ...last, value: 0 }, { type: 'parameter', kind: 'channel', index: 0, slot: 0, parameter: 0, value: 0 });
  assert.ok(Math.abs(last.value - (gain.value + 0.25)) < 0.01, `sent ${last.value}`);
  const moved = await until(async () => { const p = await host.ask('parameter', { strip: 0, slot: 0, index: 0 }); return Math.abs(p.value - last.value) < 1e-4 && p; }, 15000, "the plug-in's parameter");
  await until(async () => (await text(row.locator('.muted'))) === moved.text, 15000, "the plug-in's text on the phone");

  // Insert 2: a parameter name that is markup and script.
  await inserts.nth(1).click();
  const hostile = await host.ask('parameter', { strip: 0, slot: 1, index: 1 });
  assert.match(hostile.name, /^<img src=x onerror=/);
  const named = page.locator('.paramRow').nth(1).locator('span').first();
  await until(async () => (await named.count()) === 1 && (await text(named)) === hostile.name, 15000, 'the hostile name as text');
  await pause(300);
  assert.deepEqual(await page.evaluate(() => [window.__owned, document.querySelectorAll('#console img:not(#guiImg), #console script').length]), [undefined, 0]);
});

// The colour of a point of the shown picture, read through a canvas.
const pixel = (page, fx, fy) => page.evaluate(([x, y]) => {
  const img = document.getElementById('guiImg');
  const c = document.createElement('canvas');
  c.width = img.naturalWidth; c.height = img.naturalHeight;
  const g = c.getContext('2d');
  g.drawImage(img, 0, 0);
  return Array.from(g.getImageData(Math.floor(x * c.width), Math.floor(y * c.height), 1, 1).data.slice(0, 3));
}, [fx, fy]);

test('the plug-in picture: frames of the session, a single tap sends nothing, a double tap and a drag reach the editor, MIXER ends the session', async t => {
  const { page, commands, failed } = await phone(t);
  await page.click('#vChannel');
  await page.locator('#inserts button').first().click();
  await page.click('#guiOpen');
  await until(() => commands.some(c => c.type === 'guiOpen'), 15000, 'guiOpen');
  const session = await until(async () => { const s = await host.ask('guiSession'); return s.strip === 0 && s.editor && s; }, 15000, 'the session and the editor on the PC');
  assert.equal(session.owner, commands.find(c => c.type === 'guiOpen').owner);
  assert.equal(session.slot, 0);

  // The editor's press area (top left) and knob area (bottom right) as
  // fractions of the picture; act once a frame shows the editor there.
  const press = await host.ask('editorPoint', { x: 100, y: 75 });
  const knob = await host.ask('editorPoint', { x: 300, y: 225 });
  assert.equal(press.ok && knob.ok, true);
  let seen = 'nothing';
  await until(async () => {
    seen = [await page.locator('#guiStatus').textContent(), await page.isVisible('#guiImg')].join(' / ');
    if (!(await page.isVisible('#guiImg')) || !(await page.evaluate(() => document.getElementById('guiImg').naturalWidth > 0))) return false;
    const [r, g, b] = await pixel(page, knob.x, knob.y);
    seen += ` / ${r},${g},${b} at ${knob.x},${knob.y}`;
    return r > 180 && g > 150 && b < 100;
  }, 15000, 'a frame showing the editor').catch(async e => { throw new Error(e.message + ': ' + seen + JSON.stringify(await host.ask('guiSession'))); });
  assert.equal(await page.locator('#guiStatus').textContent(), 'GUI LIVE / keep editor visible on PC');

  const img = await page.locator('#guiImg').boundingBox();
  const on = p => ({ x: img.x + p.x * img.width, y: img.y + p.y * img.height });
  const pointers = () => commands.filter(c => c.type === 'guiPointer');
  const switchValue = async () => (await host.ask('parameter', { strip: 0, slot: 0, index: 1 })).value;
  const gainValue = async () => (await host.ask('parameter', { strip: 0, slot: 0, index: 0 })).value;
  const switchBefore = await switchValue();

  await page.mouse.click(on(press).x, on(press).y);
  await pause(700);
  assert.deepEqual(pointers(), [], 'a single tap sends nothing');
  assert.equal(await switchValue(), switchBefore);

  // On a loaded machine two taps can land further apart than the page's
  // 350 ms; they are then two single taps, which send nothing: tap again.
  for (let attempt = 0; attempt < 4 && pointers().length === 0; ++attempt) {
    if (attempt > 0) await pause(600);
    await page.mouse.click(on(press).x, on(press).y);
    await pause(80);
    await page.mouse.click(on(press).x, on(press).y);
    await until(() => pointers().length === 2, 3000, 'the press and release').catch(() => {});
  }
  await until(() => pointers().length === 2, 15000, 'the press and release');
  assert.deepEqual(pointers().map(p => [p.action, p.generation]), [[0, session.generation], [2, session.generation]]);
  await until(async () => (await switchValue()) !== switchBefore, 15000, "the editor's switch toggled by the double tap");
  await until(async () => !(await host.ask('guiSession')).pressed, 15000, 'the forwarded button released');

  await pause(500);
  const gainBefore = await gainValue();
  await drag(page, on(knob), { x: on(knob).x, y: on(knob).y - 40 }, 10);
  await until(() => pointers().slice(2).some(p => p.action === 2), 15000, 'the drag release');
  const dragged = pointers().slice(2);
  assert.equal(dragged[0].action, 0, JSON.stringify({ pointers: pointers(), failed }));
  assert.ok(dragged.length >= 3 && dragged.slice(1, -1).every(p => p.action === 1), JSON.stringify(dragged.map(p => p.action)));
  assert.ok(dragged.every(p => p.generation === session.generation));
  await until(async () => (await gainValue()) > gainBefore + 0.05, 15000, "the editor's knob dragged up");
  await until(async () => !(await host.ask('guiSession')).pressed, 15000, 'the forwarded button released after the drag');

  await page.click('#vMixer');
  await until(() => commands.some(c => c.type === 'guiClose'), 15000, 'guiClose');
  assert.deepEqual(commands.find(c => c.type === 'guiClose'), { type: 'guiClose', kind: 'channel', index: 0, slot: 0, owner: session.owner });
  const ended = await until(async () => { const s = await host.ask('guiSession'); return s.strip === -1 && s; }, 15000, 'the session ended on the console');
  assert.equal(ended.frameEmpty, true, 'no frame served after the end');
  assert.equal(ended.pressed, false);
});

test('the meter view shows the tone on input 1 at the engine\'s level in its colour', async t => {
  if (needsJack && skipOutsideCi(t, needsJack)) return;
  const { page } = await phone(t);
  assert.equal((await host.ask('startAudio')).ok, true);
  assert.equal((await host.ask('tone')).ok, true);
  await host.ask('setStrip', { strip: 0, fader: 75 });
  await page.click('#vMeter');
  const block = page.locator('#meterBlocks .mblock').first();
  const bar = block.locator('.meter').first().locator('b');
  const height = async () => parseFloat(await bar.evaluate(e => e.style.height));
  await until(async () => (await height()) > 50, 10000, 'the meter of channel 1');
  // The bar stands where the page's rules put the engine's own meter value.
  const engine = (await host.ask('monitorPeak')).input;
  const expected = await page.evaluate(v => VelkRules.meterHeight(v), engine);
  assert.ok(Math.abs((await height()) - expected) <= 1, `bar ${await height()} %, engine ${engine} gives ${expected} %`);
  assert.equal(await bar.evaluate(e => getComputedStyle(e).backgroundColor), 'rgb(99, 207, 121)', 'about -6 dB is green');
  assert.match(await text(block.locator('.level')), /^-6\.\d dB$/);
});

test('head-amp panel: a lease granted on the console enables the actions for PC 2 with its code; APPLY GAIN and +48V reach the M32', async t => {
  const { page, commands } = await phone(t);
  await page.click('#haPanel summary');
  await until(async () => (await text(page.locator('#haStatus'))) === 'Owner: PC 1. Transfer only from PC 1.', 15000, 'owner 1');
  // A code typed without a lease: still PC 1's, nothing enabled.
  await page.fill('#haGrant', 'deadbeef');
  await page.click('#haConnect');
  await pause(1500);
  for (const id of ['#haApply', '#haOn', '#haOff']) assert.equal(await page.locator(id).isDisabled(), true, id);

  const grant = await host.ask('headAmpGrant', { address: '127.0.52.1' });
  assert.equal(grant.ok, true, 'the M32 stand-in and the grant on the ownership page: ' + grant.error);
  assert.match(grant.code, /^[0-9a-f]{32}$/);
  assert.equal(grant.target, 'A/5');
  await until(async () => (await text(page.locator('#haStatus'))) === 'Owner: PC 2. Transfer only from PC 1.', 15000, 'owner 2');
  await page.selectOption('#haInput', '4');
  await until(async () => (await text(page.locator('#haReading'))) === 'A/5 · Gain unknown · +48V unknown', 15000, 'the reading of input 5');

  await page.fill('#haGrant', ' ' + grant.code + ' ');
  await page.click('#haConnect');
  await until(async () => !(await page.locator('#haApply').isDisabled()), 15000, 'the actions enabled');
  await until(async () => commands.some(c => c.type === 'haKeep' && c.grant === grant.code), 15000, 'haKeep with the code');

  const questions = [];
  page.on('dialog', d => { questions.push(d.message()); questions.length === 1 ? d.dismiss() : d.accept(); });
  await page.fill('#haGain', '24.5');
  await page.click('#haApply');
  await pause(300);
  assert.equal(commands.some(c => c.type === 'haGain'), false, 'a declined question sends nothing');
  await page.click('#haApply');
  await page.click('#haOn');
  assert.deepEqual(questions, ['Set HA A/5 to 24.5 dB? This affects BOTH mixes.', 'Set HA A/5 to 24.5 dB? This affects BOTH mixes.',
    'Enable +48V on A/5 and any linked partner? Check connected equipment.']);

  const writes = async () => (await host.ask('headAmp')).seen.filter(s => s.value !== null && s.value !== undefined);
  await until(async () => (await writes()).length >= 2, 15000, 'the writes at the M32');
  const [gainWrite, phantomWrite] = await writes();
  assert.equal(gainWrite.address, '/headamp/036/gain');
  assert.ok(Math.abs(gainWrite.value - (24.5 + 12) / 72) < 1e-6, `gain ${gainWrite.value}`);
  assert.deepEqual([phantomWrite.address, phantomWrite.value], ['/headamp/036/phantom', 1]);
  const console = await host.ask('headAmp');
  assert.deepEqual([console.gain, console.known, console.phantom, console.lease], [24.5, true, 1, true]);
  await until(async () => (await text(page.locator('#haReading'))) === 'A/5 · Gain 24.5 dB · +48V ON', 15000, 'the new reading on the phone');
});

// Last: the lease of the head-amp test is still held, the tone still plays.
for (const [width, height] of [[390, 844], [844, 390], [360, 640]])
  test(`screenshots of the real console's plug-in picture, meter and head-amp views at ${width} x ${height}`, async t => {
    const { page } = await phone(t, { width, height });
    const shot = name => page.screenshot({ path: join(artefactDir, `phone-real-${width}x${height}-${name}.png`) });
    await page.click('#vChannel');
    await page.locator('#inserts button').first().click();
    await page.click('#guiOpen');
    await until(async () => (await page.isVisible('#guiImg')) && page.evaluate(() => document.getElementById('guiImg').naturalWidth > 0), 15000, 'the picture')
      .catch(async e => { throw new Error(`${e.message}: ${await text(page.locator('#guiStatus'))} ${JSON.stringify(await host.ask('guiSession'))}`); });
    await page.locator('#guiImg').scrollIntoViewIfNeeded();
    await shot('channel');
    await page.click('#vMeter');
    await pause(500);
    await shot('meter');
    await page.click('#vMixer');
    await page.click('#haPanel summary');
    await until(async () => (await text(page.locator('#haStatus'))).startsWith('Owner: PC '), 15000, 'the head-amp status');
    await shot('headamp');
  });
