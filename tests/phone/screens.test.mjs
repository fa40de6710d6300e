// Screenshots of every view at the three phone sizes, kept as test artefacts,
// with the compact rules and the console's colours checked through computed
// styles rather than pixels of text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launchBrowser, openPhone, until, artefactDir } from './lib/harness.mjs';
import { startScriptedConsole, pairedPhone, JPEG } from './lib/scriptedConsole.mjs';

let browser, c;
before(async () => {
  browser = await launchBrowser();
  c = await startScriptedConsole();
  c.state.strips.channel[0].plugins = ['VELK VANTOR', '', '', '', '', '', '', ''];
  c.state.parameters = [{ index: 0, name: 'Band 1 Gain', text: '0.0', label: 'dB', value: 0.5, steps: 0, automatable: true }];
  c.state.sendRoutes = { key: 'channel:0', source: 'CH 1', banks: [{ id: 'bus', label: 'BUS', routes: [{ index: 0, name: 'MON 1', value: -10, on: true, pre: false }] }] };
  c.state.meters = { input: [1.0, 0.1, 2.0], master: [0.5], masterRight: [0.4] };
  c.state.headamp = { owner: 2, locked: false, channels: Array.from({ length: 48 }, (_, i) => ({ name: 'IN ' + (i + 1), target: 'SB1.' + (i + 1), gain: 20, known: true, linked: false, phantom: 0 })) };
  c.route = (req, res) => { res.writeHead(200, { 'Content-Type': 'application/octet-stream' }); };
});
after(async () => { await browser?.close(); await c?.stop(); });

const sizes = [[390, 844], [844, 390], [360, 640]];
const style = (page, selector, prop) => page.locator(selector).first().evaluate((e, p) => getComputedStyle(e)[p], prop);

for (const [width, height] of sizes)
  test(`every view at ${width} x ${height}`, async () => {
    const shot = name => page.screenshot({ path: join(artefactDir, `phone-${width}x${height}-${name}.png`) });
    const unpaired = await openPhone(browser, c.url, { width, height });
    await unpaired.page.screenshot({ path: join(artefactDir, `phone-${width}x${height}-connect.png`) });
    assert.equal(await style(unpaired.page, '#status', 'color'), 'rgb(229, 72, 77)', 'OFFLINE in red');
    await unpaired.context.close();

    const { page, context, errors } = await pairedPhone(browser, c, { width, height });
    await until(() => page.isVisible('#strips .strip'), 15000, 'the strips');
    await shot('mixer');
    assert.equal(await style(page, '.strip .name', 'backgroundColor'), 'rgb(13, 161, 175)');
    assert.equal(await style(page, '.level', 'color'), 'rgb(66, 232, 245)');
    assert.equal(await style(page, '.card', 'backgroundColor'), 'rgb(12, 15, 18)');
    assert.equal(await style(page, '#status', 'color'), 'rgb(76, 208, 125)', 'CONNECTED in green');
    assert.equal(await style(page, '.strip[data-kind="channel"] .cap', 'width'), '32px');
    assert.equal(await style(page, '.strip[data-kind="channel"]', 'width'), width < 500 ? '76px' : '85px');
    assert.equal(await style(page, '.strip[data-kind="channel"] .cap', 'height'), height < 430 ? '34px' : '43px');
    assert.equal(await style(page, '.strip[data-kind="channel"] .fader', 'height'), height < 430 ? '110px' : height < 540 ? '150px' : '230px');

    await page.click('#vSend'); await page.clock.runFor(100); await shot('send');
    await page.click('#vChannel');
    // The console is shared by the sizes: wait for this phone's own guiOpen.
    const opens = () => c.commands().filter(x => x.type === 'guiOpen');
    const opened = opens().length;
    await page.click('#guiOpen');
    await until(() => opens().length > opened, 15000, 'guiOpen');
    c.frame = { owner: opens().at(-1).owner, generation: 1, status: 'VELK VANTOR', image: JPEG };
    await page.clock.runFor(100);
    await until(() => page.isVisible('#guiImg'), 15000, 'the picture');
    await shot('channel');
    await page.click('#vMeter'); await shot('meter');
    await page.click('#vMixer');
    await page.click('#haPanel summary'); await page.clock.runFor(1000); await shot('headamp');
    await page.click('#haPanel summary');
    await page.click('#listen');
    assert.equal(await style(page, '#listen', 'borderColor'), 'rgb(17, 189, 208)', 'STOP AUDIO lit');
    await page.clock.runFor(250);
    await shot('listening');
    assert.deepEqual(errors, []);
    await context.close();
  });

// Every layout the page has: the normal one, each compact variant (below 540
// and 430 pixels of height, below 500 of width) and their combinations.
const layouts = [[820, 1180], [430, 932], [932, 500], [844, 390], [480, 500], [360, 400]];
// Fader positions: bottom (−∞), middle and top, for position and dB strips.
const positions = [['bottom', 0, -90], ['middle', 49, -10], ['top', 100, 10]];

// Within each strip, the boxes of its controls that meet (the cap also
// against the scale's marks), and controls whose text does not fit their box;
// strips of one kind are alike, so a fault is named once per kind.
const stripFaults = page => page.evaluate(() => {
  const faults = [];
  const box = e => e.getBoundingClientRect();
  const meet = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
  for (const strip of document.querySelectorAll('#strips .strip')) {
    const who = strip.dataset.kind + ' strip';
    const controls = [...strip.querySelectorAll(':scope > button, .knob, .level, .cap')].filter(e => e.offsetParent);
    for (let i = 0; i < controls.length; ++i)
      for (let j = i + 1; j < controls.length; ++j)
        if (meet(box(controls[i]), box(controls[j])))
          faults.push(`${who}: "${controls[i].textContent || controls[i].className}" meets "${controls[j].textContent || controls[j].className}"`);
    const cap = strip.querySelector('.cap');
    for (const mark of strip.querySelectorAll('.scale span'))
      if (meet(box(cap), box(mark))) faults.push(`${who}: the cap covers the mark ${mark.textContent}`);
    for (const e of controls.filter(e => !e.classList.contains('name')))
      if (e.scrollWidth > e.clientWidth || e.scrollHeight > e.clientHeight + 1) faults.push(`${who}: "${e.textContent}" cut off`);
  }
  return faults;
});

// Everything in the monitor bar shown whole, inside the bar.
const monitorBarFaults = page => page.evaluate(() => {
  const faults = [];
  const bar = document.getElementById('monitorBar');
  const inner = bar.getBoundingClientRect();
  for (const e of bar.children) {
    if (!e.offsetParent) continue;
    const r = e.getBoundingClientRect();
    if (r.left < inner.left || r.right > inner.right || r.top < inner.top || r.bottom > inner.bottom)
      faults.push(`"${e.textContent}" outside the monitor bar`);
    if (e.scrollWidth > e.clientWidth) faults.push(`"${e.textContent}" cut off`);
  }
  if (bar.scrollWidth > bar.clientWidth) faults.push('the monitor bar scrolls');
  return faults;
});

for (const [width, height] of layouts)
  test(`at ${width} x ${height} no control covers another and no text is cut off, at every fader position`, async () => {
    const { page, context, errors } = await pairedPhone(browser, c, { width, height });
    await until(() => page.isVisible('#strips .strip'), 15000, 'the strips');
    const faults = [];
    for (const bank of ['CH 1–16', 'BUS 1–10']) {
      await page.locator('#banks button', { hasText: bank }).click();
      for (const [name, level, db] of positions) {
        for (const [kind, list] of Object.entries(c.state.strips))
          for (const s of list) Object.assign(s, { level, db });
        c.state.revision += 1;
        // The page's clock runs on until a state poll brought the new levels
        // (a poll still in flight on a loaded machine skips the next one).
        const top = `${100 - level}%`;
        await until(async () => {
          await page.clock.runFor(1300);
          return page.locator('#strips .strip .cap').evaluateAll((caps, t) => caps.every(e => e.style.top === t), top);
        }, 15000, `the caps at the ${name}`);
        await page.screenshot({ path: join(artefactDir, `phone-${width}x${height}-${bank.split(' ')[0]}-${name}.png`) });
        faults.push(...(await stripFaults(page)).map(f => `${bank}, ${name}: ${f}`));
      }
    }
    faults.push(...await monitorBarFaults(page));
    await page.click('#listen');
    await page.clock.runFor(250);
    faults.push(...(await monitorBarFaults(page)).map(f => 'listening: ' + f));
    for (const [kind, list] of Object.entries(c.state.strips))
      for (const s of list) Object.assign(s, { level: 75, db: 0 });
    assert.deepEqual([...new Set(faults)], []);
    assert.deepEqual(errors, []);
    await context.close();
  });
