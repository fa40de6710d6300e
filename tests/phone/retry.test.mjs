// Requests that fail before any answer (the connection closed or reset under
// them, as when the console closes an idle connection just as the browser
// sends on it): the page sends once more at once what can be repeated without
// harm, and nothing else. The failures are made in Chromium's network layer,
// so the request never reaches the scripted console.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPhone, json, until } from './lib/harness.mjs';
import { startScriptedConsole, pairedPhone, TOKEN } from './lib/scriptedConsole.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const text = (page, id) => page.evaluate(i => document.getElementById(i).textContent, id);

// The first `failures` requests to the path fail with no answer; the page's
// attempts are counted as Chromium saw them. An answer (or the page's message
// about a failure) comes only after every attempt, so counts read then are final.
async function failFirst(page, path, failures, error = 'connectionreset') {
  const seen = { attempts: 0 };
  const matches = url => new URL(url).pathname === path;
  await page.route(matches, route => {
    ++seen.attempts;
    return seen.attempts <= failures ? route.abort(error) : route.continue();
  });
  seen.stop = () => page.unroute(matches);
  return seen;
}

async function scripted(t) {
  const c = await startScriptedConsole();
  c.route = (req, res) => (req.url === '/api/pair' ? json(res, 200, req.json?.pin === '123456' ? { ok: true, token: TOKEN } : { ok: false }) : json(res, 404, {}));
  t.after(() => c.stop());
  return c;
}

test('one tap of PAIR pairs when the first pairing request fails before any answer; two such failures say so once', async t => {
  const c = await scripted(t);
  for (const [failures, error, message, paired] of [
    [1, 'connectionreset', 'Pair berhasil.', true],
    [1, 'connectionclosed', 'Pair berhasil.', true],
    [2, 'connectionreset', 'Tidak dapat terhubung. Buka alamat remote dari mixer dan periksa firewall/jaringan.', false],
  ]) {
    const { page, context } = await openPhone(browser, c.url);
    const seen = await failFirst(page, '/api/pair', failures, error);
    const before = c.server.requests.filter(r => r.url === '/api/pair').length;
    await page.fill('#pin', '123456');
    await page.click('#pairBtn');
    await until(async () => (await text(page, 'pairMsg')) !== '', 15000, 'the pairing message');
    const label = `${failures} failure(s) by ${error}`;
    assert.equal(await text(page, 'pairMsg'), message, label);
    assert.equal(seen.attempts, 2, label + ': sent once more, and only once');
    assert.equal(c.server.requests.filter(r => r.url === '/api/pair').length - before, paired ? 1 : 0, label);
    if (paired) await until(() => page.isVisible('#console'), 15000, 'the console after pairing');
    await context.close();
  }
});

test('an answer, even an error, is never repeated: a pairing answered 503 says so after one request', async t => {
  const c = await scripted(t);
  c.route = (req, res) => json(res, 503, {});
  const { page, context } = await openPhone(browser, c.url);
  await page.fill('#pin', '123456');
  await page.click('#pairBtn');
  await until(async () => (await text(page, 'pairMsg')) === 'HTTP 503', 15000, 'the HTTP error');
  assert.equal(c.server.requests.filter(r => r.url === '/api/pair').length, 1);
  await context.close();
});

test('a state read that fails before any answer is read again at once and the console shows', async t => {
  const c = await scripted(t);
  const { page, context } = await pairedPhone(browser, c);
  // The page reads the state at load: make its very first read fail.
  const seen = await failFirst(page, '/api/state', 1);
  await page.reload();
  await until(() => page.isVisible('#strips .strip'), 15000, 'the strips from the state read again');
  assert.equal(seen.attempts, 2);
  assert.equal(await text(page, 'status'), 'CONNECTED');
  await context.close();
});

test('a batch of commands that set values is sent once more; a batch with a toggle is dropped with RETRY…', async t => {
  const c = await scripted(t);
  const { page, context } = await pairedPhone(browser, c);
  await until(() => page.isVisible('#strips .strip'), 15000, 'the strips');
  const strip = `.strip[data-kind="channel"][data-index="1"]`;
  await page.click(`${strip} .name`);
  await until(() => c.commands().some(x => x.type === 'select' && x.index === 1), 15000, 'channel 2 selected');

  // PFL carries the state it sets: repeating it is harmless.
  const pfl = await failFirst(page, '/api/control-batch', 1);
  await page.click(`${strip} .pfl`);
  await until(() => c.commands().some(x => x.type === 'pfl'), 15000, 'the PFL batch sent again');
  assert.equal(pfl.attempts, 2);
  assert.deepEqual(c.commands().filter(x => x.type === 'pfl'), [{ type: 'pfl', kind: 'channel', index: 1, on: true }]);
  assert.notEqual(await text(page, 'status'), 'RETRY…');
  await pfl.stop();

  // MUTE toggles on the console: sent twice it could undo itself.
  const mute = await failFirst(page, '/api/control-batch', 1);
  await page.click(`${strip} .mute`);
  await until(async () => (await text(page, 'status')) === 'RETRY…', 15000, 'RETRY… for the failed mute');
  assert.equal(mute.attempts, 1, 'a toggle is not sent again');
  assert.deepEqual(c.commands().filter(x => x.type === 'mute'), []);
  await context.close();
});
