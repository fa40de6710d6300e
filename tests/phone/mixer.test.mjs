// The mixer, send, channel and meter views against a scripted console: what
// a fader drag sends and when, what the page shows while the console catches
// up, thumb-only sliders, the plug-in picture's gestures, the head-amp panel,
// and names from other machines shown as literal text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, until } from './lib/harness.mjs';
import { startScriptedConsole, pairedPhone, TOKEN, JPEG } from './lib/scriptedConsole.mjs';
import { makeState, fastFrom } from './lib/fixtures.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

async function setUp(t, stateChanges) {
  const c = await startScriptedConsole();
  if (stateChanges) stateChanges(c.state);
  const phone = await pairedPhone(browser, c);
  await until(() => phone.page.isVisible('#strips .strip'), 15000, 'the strips');
  t.after(async () => { await phone.context.close(); await c.stop(); });
  return { c, ...phone };
}
const settle = () => new Promise(r => setTimeout(r, 150));
// A full state poll on the page's clock; a poll meeting a running flush is
// skipped by the page, so two periods are run.
const poll = async page => { for (let i = 0; i < 2; ++i) { await page.clock.runFor(1200); await settle(); } };
const capOf = (page, kind, index) => page.locator(`.strip[data-kind="${kind}"][data-index="${index}"] .cap`);

test('a fader drag sends at most one position per 35 ms and one at the end, the last one where the cap stopped', async t => {
  const { c, page } = await setUp(t);
  const cap = capOf(page, 'channel', 0);
  const box = await cap.boundingBox();
  const height = await page.locator('.strip[data-kind="channel"][data-index="0"] .fader').evaluate(e => e.clientHeight);
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  // 2 s of dragging in 5 ms steps of the page's clock, one pixel down per step.
  for (let i = 1; i <= 400; ++i) {
    await page.clock.runFor(5);
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + i * 0.25);
  }
  await page.mouse.up();
  await settle();
  const faders = c.commands().filter(x => x.type === 'fader');
  // One at the first move, at most one per 35 ms after it, and one at the end.
  assert.ok(faders.length <= Math.floor(2000 / 35) + 2, `${faders.length} commands in 2 s`);
  assert.ok(faders.length >= 2);
  for (const f of faders) assert.deepEqual(Object.keys(f), ['type', 'kind', 'index', 'value']);
  const expected = 75 - 100 * 100 / height;
  assert.ok(Math.abs(faders.at(-1).value - expected) < 1e-6, `last ${faders.at(-1).value}, cap at ${expected}`);
  assert.ok(c.server.batches().every(b => b.length <= 32));
  const post = c.server.requests.find(r => r.url === '/api/control-batch');
  assert.equal(post.headers['content-type'], 'application/json');
  assert.equal(post.headers.authorization, 'Bearer ' + TOKEN);
  assert.equal(post.method, 'POST');

  // The console still reports 75: the cap holds its new place for 2000 ms, then the console wins.
  const shown = () => cap.textContent();
  const moved = await shown();
  await page.clock.runFor(1200); await settle();
  assert.equal(await shown(), moved, 'an older state does not move the cap back within 2000 ms');
  await poll(page);
  assert.equal(await shown(), '0.0 dB', "after the hold the console's value is shown");
});

test('while a batch is in flight only the newest position waits; a mute between positions keeps all three in order', async t => {
  const { c, page } = await setUp(t);
  c.holdBatches();
  const cap = capOf(page, 'channel', 2);
  await cap.focus();
  await page.keyboard.press('ArrowUp');      // in flight
  await until(() => c.commands().length === 1, 15000, 'the first batch');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowUp');      // replaces the waiting one
  await page.locator('.strip[data-index="2"] .mute').click();
  await cap.focus();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');    // replaces the one after the mute only
  c.releaseBatches();
  await until(() => c.server.batches().length === 2, 15000, 'the second batch');
  const [first, second] = c.server.batches();
  const pos = db => page.evaluate(d => VelkRules.positionFromDb(d), db);
  assert.deepEqual(first, [{ type: 'fader', kind: 'channel', index: 2, value: await pos(0.5) }]);
  assert.deepEqual(second, [{ type: 'fader', kind: 'channel', index: 2, value: await pos(1.5) },
    { type: 'select', kind: 'channel', index: 2, slot: 0 }, { type: 'mute', kind: 'channel', index: 2 }, { type: 'fader', kind: 'channel', index: 2, value: await pos(0.5) }]);
  // Keys on a bus send dB, not positions.
  await page.click('#banks button:nth-child(5)');
  await capOf(page, 'bus', 1).focus();
  await page.keyboard.press('ArrowDown');
  await until(() => c.commands().some(x => x.type === 'fader' && x.kind === 'bus'), 15000, 'the bus fader');
  assert.deepEqual(c.commands().find(x => x.kind === 'bus' && x.type === 'fader'), { type: 'fader', kind: 'bus', index: 1, value: -0.5 });
});

test('pan drag and double tap, MUTE, PFL and CLEAR SOLO send their commands; state changes show on the strip', async t => {
  const { c, page } = await setUp(t, s => { s.strips.channel[1].pfl = true; });
  const knob = page.locator('.strip[data-index="0"] .knob');
  const k = await knob.boundingBox();
  await page.mouse.move(k.x + 17, k.y + 17);
  await page.mouse.down();
  await page.clock.runFor(40);
  await page.mouse.move(k.x + 17, k.y + 17 - 35);
  await page.clock.runFor(40);
  await page.mouse.up();
  await page.clock.runFor(400);
  await knob.dispatchEvent('pointerdown', { pointerId: 5, clientX: k.x + 17, clientY: k.y + 17, isPrimary: true });
  await page.clock.runFor(100);
  await knob.dispatchEvent('pointerdown', { pointerId: 6, clientX: k.x + 17, clientY: k.y + 17, isPrimary: true });
  await page.locator('.strip[data-index="1"] .pfl').click();
  await page.locator('.strip[data-index="0"] .pfl').click();
  await page.click('#clearSolo');
  await until(() => c.commands().some(x => x.type === 'clearPfl'), 15000, 'CLEAR SOLO');
  const sent = c.commands().filter(x => x.type !== 'select');
  const pans = sent.filter(x => x.type === 'pan');
  assert.equal(pans.at(-2).value, 0.5, 'upward travel of 35 px is half a turn to the right');
  assert.deepEqual(pans.at(-1), { type: 'pan', kind: 'channel', index: 0, value: 0 }, 'a double tap centres');
  assert.deepEqual(sent.filter(x => x.type !== 'pan'), [{ type: 'pfl', kind: 'channel', index: 1, on: false },
    { type: 'pfl', kind: 'channel', index: 0, on: true }, { type: 'clearPfl' }]);

  // The console's answer is the truth: a fast state mutes channel 1 and renames nothing.
  c.state.strips.channel[3].mute = true;
  c.state.strips.channel[3].name = 'KICK';
  c.fast = fastFrom(c.state, 2);
  await poll(page);
  const strip = page.locator('.strip[data-index="3"]');
  assert.equal(await strip.locator('.mute').textContent(), 'MUTED');
  assert.equal(await strip.locator('.name').textContent(), 'KICK');
  assert.equal(await strip.locator('.mute').evaluate(e => getComputedStyle(e).backgroundColor), 'rgb(128, 47, 53)');
});

test('meters take their colours at the thresholds, the right meter only for stereo strips and the master', async t => {
  const { c, page } = await setUp(t);
  c.state.meters = { input: [1.0, 0.1, 2.0, 0], inputRight: [0.1], master: [0.5], masterRight: [0.5] };
  c.state.strips.channel[1].stereo = true;
  await poll(page);
  const bar = (i, side) => page.locator(`.strip[data-kind="channel"][data-index="${i}"] .meter.${side} b`);
  const colour = l => l.evaluate(e => getComputedStyle(e).backgroundColor);
  assert.equal(await colour(bar(0, 'l')), 'rgb(232, 175, 62)', '0 dB is amber');
  assert.equal(await colour(bar(1, 'l')), 'rgb(99, 207, 121)', '-20 dB is green');
  assert.equal(await colour(bar(2, 'l')), 'rgb(234, 82, 86)', '+6 dB is red');
  assert.equal(await bar(0, 'l').evaluate(e => e.style.height), '75%');
  assert.equal(await page.locator('.strip[data-kind="channel"][data-index="0"] .meter.r').isVisible(), false);
  assert.equal(await page.locator('.strip[data-kind="channel"][data-index="1"] .meter.r').isVisible(), true);
  assert.equal(await page.locator('.strip.master .meter.r').isVisible(), true);
  // The meter view follows the same rules.
  await page.click('#vMeter');
  assert.equal(await page.locator('#meterBlocks .mblock').first().locator('.level').textContent(), '0.0 dB');
});

test('names from other machines stay literal text: no element is created and no script runs', async t => {
  const hostile = ['<img src=x onerror="window.__owned=1">', '</script><script>window.__owned=2</script>', '"><svg onload=window.__owned=3>'];
  const { c, page } = await setUp(t, s => {
    s.strips.channel[0].name = hostile[0];
    s.strips.channel[0].plugins = [hostile[1], '', '', '', '', '', '', ''];
    s.parameters = [{ index: 0, name: hostile[2], text: hostile[0], label: 'dB', value: 0.5, steps: 0, automatable: true }];
    s.device = hostile[1];
  });
  await page.click('#vChannel');
  await page.clock.runFor(1300); await settle();
  const out = await page.evaluate(() => ({
    strip: document.querySelector('.strip .name').textContent, device: document.getElementById('mixDevice').textContent,
    insert: document.querySelector('#inserts button').textContent, slot: document.getElementById('slotName').textContent,
    param: document.querySelector('.paramRow span').textContent, text: document.querySelector('.paramRow .muted').textContent,
    target: document.getElementById('chTarget').textContent,
    created: document.querySelectorAll('#console img:not(#guiImg), #console svg, #console script').length, owned: window.__owned }));
  assert.equal(out.strip, hostile[0]);
  assert.equal(out.device, hostile[1]);
  assert.equal(out.insert, 'INSERT 01 · ' + hostile[1]);
  assert.equal(out.slot, hostile[1]);
  assert.equal(out.param, hostile[2]);
  assert.equal(out.text, hostile[0] + ' dB');
  assert.equal(out.target, 'INPUT CHANNELS 01 · ' + hostile[0]);
  assert.equal(out.created, 0);
  assert.equal(out.owned, undefined);
  assert.ok(c.commands().length >= 0);
});

test('send view: only a drag that starts on the thumb moves a send; ON and PRE flip at once', async t => {
  const { c, page } = await setUp(t, s => {
    s.sendRoutes = { key: 'channel:0', source: 'CH 1', banks: [{ id: 'bus', label: 'BUS', routes: [{ index: 0, name: 'MON 1', value: -10, on: true, pre: false }] },
      { id: 'group', label: 'GROUP', routes: [{ index: 0, name: 'GRP 1', value: 0, on: false }] }] };
  });
  await page.click('#vSend');
  await page.clock.runFor(100); await settle();
  const slider = page.locator('.sendRow .slider').first();
  const b = await slider.boundingBox();
  const thumbX = b.x + 14 + (80 / 100) * (b.width - 28);
  // Off the thumb: a scroll gesture, nothing changes.
  await page.mouse.move(b.x + 20, b.y + b.height / 2);
  await page.mouse.down();
  await page.mouse.move(b.x + 120, b.y + b.height / 2, { steps: 4 });
  await page.mouse.up();
  await settle();
  assert.deepEqual(c.commands().filter(x => x.type === 'send'), [], 'a touch off the thumb sends nothing');
  // On the thumb: value follows the travel, rounded to 0.5 dB.
  await page.mouse.move(thumbX, b.y + b.height / 2);
  await page.mouse.down();
  await page.clock.runFor(40);
  await page.mouse.move(thumbX - (b.width - 28) * 0.1, b.y + b.height / 2);
  await page.clock.runFor(40);
  await page.mouse.up();
  await until(() => c.commands().some(x => x.type === 'send'), 15000, 'a send');
  const sends = c.commands().filter(x => x.type === 'send');
  assert.deepEqual(sends.at(-1), { type: 'send', kind: 'channel', index: 0, bank: 'bus', route: 0, value: -20 });
  assert.equal(await page.locator('.sendRow .level').first().textContent(), '-20.0 dB');
  await page.locator('.sendRow button', { hasText: 'ON' }).first().click();
  await page.locator('.sendRow button', { hasText: 'POST' }).first().click();
  await until(() => c.commands().filter(x => x.type === 'send').length >= sends.length + 2, 15000, 'ON and PRE');
  const last = c.commands().filter(x => x.type === 'send').slice(-2);
  assert.deepEqual(last, [{ type: 'send', kind: 'channel', index: 0, bank: 'bus', route: 0, on: false },
    { type: 'send', kind: 'channel', index: 0, bank: 'bus', route: 0, pre: true }]);
  assert.equal(await page.locator('.sendRow .level').first().textContent(), 'OFF');
  await page.click('#sendBanks button:nth-child(2)');
  assert.equal(await page.locator('.sendRow .level').first().textContent(), 'OFF');
  assert.equal(await page.locator('.sendRow .ctl span').first().textContent(), 'ASSIGN');
});

test('SEND ON FADER shows and moves the channel sends to the chosen bus', async t => {
  const { c, page } = await setUp(t, s => { s.inputSends[0][2] = { db: -10, on: true }; });
  await page.click('#sofBtn');
  await page.selectOption('#sofBus', '2');
  await page.clock.runFor(100); await settle();
  const strip = page.locator('.strip[data-kind="channel"][data-index="0"]');
  assert.equal(await strip.locator('.level').textContent(), 'B3 -10.0 dB');
  assert.equal(await strip.locator('.mute').textContent(), 'SEND ON');
  assert.equal(await page.locator('.strip.master .level').textContent(), '0.0 dB', 'other kinds keep their fader');
  await strip.locator('.cap').focus();
  await page.keyboard.press('ArrowUp');
  await strip.locator('.mute').click();
  await until(() => c.commands().filter(x => x.type === 'send').length === 2, 15000, 'the sends');
  assert.deepEqual(c.commands().filter(x => x.type === 'send'), [
    { type: 'send', kind: 'channel', index: 0, bank: 'bus', route: 2, value: -9.5 },
    { type: 'send', kind: 'channel', index: 0, bank: 'bus', route: 2, on: false }]);
});

test('the plug-in picture: a single tap sends nothing, a double tap a press and release, a drag press, moves and release; MIXER closes it', async t => {
  const { c, page } = await setUp(t, s => {
    s.strips.channel[0].plugins = ['VELK VANTOR', '', '', '', '', '', '', ''];
    s.parameters = [{ index: 3, name: 'Band 1 Gain', text: '0.0', label: 'dB', value: 0.5, steps: 0, automatable: true },
      { index: 4, name: 'Band 1 Shape', text: 'Bell', label: '', value: 0, steps: 3, automatable: false }];
  });
  await page.click('#vChannel');
  await page.clock.runFor(100); await settle();
  assert.equal(await page.locator('#inserts button').first().textContent(), 'INSERT 01 · VELK VANTOR');
  assert.equal(await page.locator('#inserts button').nth(1).textContent(), 'INSERT 02 · EMPTY');
  assert.equal(await page.locator('.paramRow .muted').first().textContent(), '0.0 dB');
  assert.equal(await page.locator('.paramRow .slider').nth(1).evaluate(e => e.classList.contains('disabled')), true);
  await page.click('#guiOpen');
  await until(() => c.commands().some(x => x.type === 'guiOpen'), 15000, 'guiOpen');
  const open = c.commands().find(x => x.type === 'guiOpen');
  assert.deepEqual(Object.keys(open), ['type', 'kind', 'index', 'slot', 'owner']);
  assert.match(open.owner, /^gui-[0-9a-z]+-[0-9a-z]+$/);
  c.frame = { owner: open.owner, generation: 7, status: 'VELK VANTOR', image: JPEG };
  await page.clock.runFor(100);
  await until(() => page.isVisible('#guiImg'), 15000, 'the picture');
  await until(() => page.evaluate(() => document.getElementById('guiImg').naturalWidth > 0), 15000, 'the picture loaded');
  assert.equal(await page.locator('#guiImg').getAttribute('src'), 'data:image/jpeg;base64,' + JPEG);
  const img = await page.locator('#guiImg').boundingBox();
  const pointer = () => c.commands().filter(x => x.type === 'guiPointer');

  await page.mouse.click(img.x + 10, img.y + 10);
  await page.clock.runFor(500); await settle();
  assert.deepEqual(pointer(), [], 'a single tap sends nothing');
  await page.mouse.click(img.x + img.width / 2, img.y + img.height / 2);
  await page.clock.runFor(100);
  await page.mouse.click(img.x + img.width / 2, img.y + img.height / 2);
  await until(() => pointer().length === 2, 15000, 'press and release');
  assert.deepEqual(pointer().map(p => [p.action, p.generation, p.x, p.y]), [[0, 7, 0.5, 0.5], [2, 7, 0.5, 0.5]]);
  assert.deepEqual(Object.keys(pointer()[0]), ['type', 'kind', 'index', 'slot', 'owner', 'generation', 'action', 'x', 'y']);

  await page.clock.runFor(500);
  await page.mouse.move(img.x + 2, img.y + 2);
  await page.mouse.down();
  for (let i = 1; i <= 5; ++i) { await page.clock.runFor(30); await page.mouse.move(img.x + 2 + i * 10, img.y + 2); }
  await page.mouse.move(img.x + img.width + 50, img.y + 2);
  await page.mouse.up();
  await until(() => pointer().some((p, i) => i >= 2 && p.action === 2), 15000, 'the drag release');
  const drag = pointer().slice(2);
  assert.equal(drag[0].action, 0);
  assert.ok(Math.abs(drag[0].x - 2 / img.width) < 1e-6, 'the press at the starting point');
  assert.ok(drag.slice(1, -1).every(p => p.action === 1) && drag.length >= 3);
  assert.equal(drag.at(-1).x, 0.99999, 'clamped inside the picture');

  await page.click('#vMixer');
  await page.clock.runFor(100);
  await until(() => c.commands().some(x => x.type === 'guiClose'), 15000, 'guiClose');
  assert.deepEqual(c.commands().find(x => x.type === 'guiClose'), { type: 'guiClose', kind: 'channel', index: 0, slot: 0, owner: open.owner });
});

test('head-amp panel: actions only for owner 2 with a grant code, asked before sending', async t => {
  const channels = Array.from({ length: 48 }, (_, i) => ({ name: 'IN ' + (i + 1), target: i < 2 ? 'SB1.' + (i + 1) : '', gain: 20, known: i === 0, linked: i < 2, phantom: i === 0 ? 1 : -1 }));
  const { c, page } = await setUp(t, s => { s.headamp = { owner: 1, locked: false, channels }; });
  await page.click('#haPanel summary');
  await page.clock.runFor(1000); await settle();
  assert.equal(await page.locator('#haStatus').textContent(), 'Owner: PC 1. Transfer only from PC 1.');
  assert.equal(await page.locator('#haReading').textContent(), 'SB1.1 · Gain 20 dB · +48V ON');
  assert.equal(await page.locator('#haInput option').count(), 48);
  assert.equal(await page.locator('#haApply').isDisabled(), true);
  await page.fill('#haGrant', ' 4711 ');
  await page.click('#haConnect');
  assert.equal(await page.locator('#haGrant').inputValue(), '');
  c.state.headamp = { owner: 2, locked: false, channels };
  await poll(page);
  await page.clock.runFor(1000); await settle();
  assert.equal(await page.locator('#haApply').isDisabled(), false);
  const questions = [];
  page.on('dialog', d => { questions.push(d.message()); questions.length === 1 ? d.dismiss() : d.accept(); });
  await page.fill('#haGain', '12.5');
  await page.click('#haApply');
  await page.click('#haApply');
  await page.click('#haOff');
  await until(() => c.commands().filter(x => x.type === 'haGain' || x.type === 'haPhantom').length === 2, 15000, 'the head-amp commands');
  assert.deepEqual(questions, ['Set HA SB1.1 to 12.5 dB? This affects BOTH mixes.', 'Set HA SB1.1 to 12.5 dB? This affects BOTH mixes.',
    'Disable +48V on SB1.1 and any linked partner? Check connected equipment.']);
  const [gain, phantom] = c.commands().filter(x => x.type === 'haGain' || x.type === 'haPhantom');
  assert.deepEqual(Object.keys(gain), ['type', 'grant', 'serial', 'index', 'target', 'linked', 'partner', 'value']);
  assert.deepEqual({ ...gain, serial: 0 }, { type: 'haGain', grant: '4711', serial: 0, index: 0, target: 'SB1.1', linked: true, partner: 'SB1.2', value: 12.5 });
  assert.deepEqual({ ...phantom, serial: 0 }, { type: 'haPhantom', grant: '4711', serial: 0, index: 0, target: 'SB1.1', linked: true, partner: 'SB1.2', on: false, confirmed: true });
  const serials = c.commands().filter(x => x.grant).map(x => x.serial);
  assert.ok(serials.every((s, i) => i === 0 || s > serials[i - 1]), 'serials grow');
  c.state.headamp = { owner: 2, locked: true, channels };
  await poll(page);
  await page.clock.runFor(1000); await settle();
  assert.equal(await page.locator('#haStatus').textContent(), 'Owner: PC 2 / DISCONNECTED — LOCKED. Transfer only from PC 1.');
  assert.equal(await page.locator('#haOn').isDisabled(), true);
});
