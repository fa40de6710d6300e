// Pairing against the real console's server: the PIN as the console shows it,
// refusals, the token in both stores across a reload, the end of a run, and
// UNPAIR. Polls run on the page's fake clock.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { ConsoleHost, launchBrowser, startTogether, openPhone, pairedWithConsole, until } from './lib/harness.mjs';

let host, browser;
before(async () => { [host, browser] = await startTogether(ConsoleHost.start, launchBrowser); });
after(async () => { await Promise.all([browser?.close(), host?.stop()]); });

const text = (page, id) => page.evaluate(i => document.getElementById(i).textContent, id);
const stores = page => page.evaluate(() => [sessionStorage.getItem('velk.remote.token'), localStorage.getItem('velk.remote.token')]);
const waitText = (page, id, want) => until(async () => (await text(page, id)) === want, 5000, `${id} to read "${want}"`);

async function pairWith(page, pin) {
  await page.fill('#pin', pin);
  await page.click('#pairBtn');
}

test('five digits are refused without a request; a wrong PIN and the right one answer as the console decides', async () => {
  const { page, context, errors } = await openPhone(browser, host.url);
  const pairs = [];
  page.on('request', r => { if (r.url().endsWith('/api/pair')) pairs.push(r.postData()); });
  assert.equal(await page.isVisible('#connect'), true);
  assert.equal(await text(page, 'status'), 'OFFLINE');

  await pairWith(page, '12345');
  assert.equal(await text(page, 'pairMsg'), 'Masukkan PIN enam digit dari SETUP mixer.');
  assert.deepEqual(pairs, [], 'no request for five digits');

  const read = await host.ask('pin');
  assert.equal(read.ok, true, read.error);
  const { pin, source } = read;
  assert.match(pin, /^[0-9]{6}$/);
  assert.equal(source, 'remote page');
  const wrong = String((Number(pin) + 1) % 1000000).padStart(6, '0');
  await pairWith(page, wrong);
  await waitText(page, 'pairMsg', 'PIN salah atau remote mixer sedang OFF.');
  assert.deepEqual(JSON.parse(pairs[0]), { pin: wrong });

  await pairWith(page, pin);
  await waitText(page, 'pairMsg', 'Pair berhasil.');
  const [session, local] = await stores(page);
  assert.ok(session && session.length >= 2, 'token in session storage');
  assert.equal(local, session, 'and the same in local storage');
  await until(() => page.isVisible('#console'), 15000, 'the console once a state arrived');
  assert.equal(await text(page, 'status'), 'CONNECTED');

  // A reload stays paired: the stored token asks for the state at once.
  await page.reload();
  await until(() => page.isVisible('#console'), 15000, 'the console after a reload');
  assert.equal(await page.isVisible('#connect'), false);
  assert.deepEqual(errors, []);
  await context.close();
});

// The page's state polls as the network sees them: how many requests failed,
// and which are still in flight. A poll that fails before any answer is sent
// once more at once, so each failed poll is two failed requests.
function watchStatePolls(page) {
  const watch = { failed: 0, open: new Set() };
  const isState = r => new URL(r.url()).pathname === '/api/state';
  page.on('request', r => { if (isState(r)) watch.open.add(r); });
  page.on('requestfinished', r => watch.open.delete(r));
  page.on('requestfailed', r => { if (watch.open.delete(r) || isState(r)) ++watch.failed; });
  return watch;
}

// Runs the page's clock a poll period at a time until n state polls have
// failed and none is in flight. A poll still in flight when its period comes
// round again is skipped, not counted: on a loaded machine a failed poll can
// take longer than the fake clock's steps.
async function failedStatePolls(page, watch, n) {
  for (let i = 0; i < 10; ++i) {
    await page.clock.runFor(1200);
    try {
      await until(() => watch.failed >= 2 * n && watch.open.size === 0, 3000, `${n} failed state polls`);
      await page.evaluate(() => 0);
      return;
    } catch { /* skipped while one was in flight: the next period polls */ }
  }
  throw new Error(`the page never made ${n} failed state polls (${watch.failed} failed requests, ${watch.open.size} in flight)`);
}

test('stopping the remote brings RECONNECTING after two failed polls; a new run ends the pairing and clears both stores', async () => {
  const { page, context } = await pairedWithConsole(browser, host);

  const polls = watchStatePolls(page);
  assert.equal((await host.ask('stopRemote')).ok, true, 'STOP REMOTE on the remote page');
  await failedStatePolls(page, polls, 1);
  assert.notEqual(await text(page, 'status'), 'RECONNECTING…', 'one failed poll is tolerated');
  await failedStatePolls(page, polls, 2);
  await waitText(page, 'status', 'RECONNECTING…');

  const again = await host.ask('startRemote');
  assert.equal(again.ok, true, again.error);
  await page.clock.runFor(1200);
  await waitText(page, 'pairMsg', 'Sesi pairing berakhir. Pair kembali.');
  assert.equal(await page.isVisible('#connect'), true);
  assert.deepEqual(await stores(page), [null, null]);
  await context.close();
});

test('UNPAIR drops the token from both stores and shows the connect card', async () => {
  const { page, context } = await pairedWithConsole(browser, host);
  await page.click('#vChannel');
  await page.click('#unpair');
  assert.equal(await text(page, 'pairMsg'), 'Remote dilepas.');
  assert.equal(await page.isVisible('#connect'), true);
  assert.deepEqual(await stores(page), [null, null]);
  await page.reload();
  assert.equal(await page.isVisible('#connect'), true, 'a reload stays unpaired');
  await context.close();
});

// A relay in front of the console. It connects to the console only when the
// browser's request arrives, so that it adds no wait of its own before the
// console's 120 ms rule, except for the first pairing request: that one it
// holds on its connection to the console until the console has closed it for
// its 120 ms of silence, and then closes the browser's connection with no
// answer, as the console does with a request sent late on a connection
// opened ahead (a loaded machine, a browser's connection opened in advance).
async function startLateRelay(consolePort) {
  const relay = { held: false, closedUnanswered: 0, sockets: new Set() };
  const track = s => { relay.sockets.add(s); s.on('close', () => relay.sockets.delete(s)); return s; };
  relay.server = net.createServer(browserSide => {
    track(browserSide);
    let consoleSide = null, holding = false;
    browserSide.on('data', chunk => {
      if (holding) return;
      if (!consoleSide) {
        consoleSide = track(net.connect(consolePort, '127.0.0.1'));
        holding = !relay.held && chunk.toString('latin1').startsWith('POST /api/pair ');
        relay.held ||= holding;
        consoleSide.on('data', answer => browserSide.write(answer));
        consoleSide.on('end', () => {
          if (!holding) { browserSide.end(); return; }
          ++relay.closedUnanswered;
          browserSide.resetAndDestroy();
        });
        consoleSide.on('error', () => browserSide.destroy());
        if (holding) return;
      }
      consoleSide.write(chunk);
    });
    browserSide.on('error', () => consoleSide?.destroy());
    browserSide.on('close', () => consoleSide?.destroy());
  });
  await new Promise(r => relay.server.listen(0, '127.0.0.1', r));
  relay.url = `http://127.0.0.1:${relay.server.address().port}/`;
  relay.stop = () => { for (const s of relay.sockets) s.destroy(); return new Promise(r => relay.server.close(r)); };
  return relay;
}

test("one tap of PAIR pairs though the console closed the first request's connection as idle", async t => {
  const relay = await startLateRelay(host.port);
  t.after(() => relay.stop());
  const { page, context } = await openPhone(browser, relay.url);
  t.after(() => context.close());
  const sent = [], failed = [];
  page.on('request', r => { if (new URL(r.url()).pathname === '/api/pair') sent.push(r); });
  page.on('requestfailed', r => { if (new URL(r.url()).pathname === '/api/pair') failed.push(r.failure()?.errorText); });

  const { pin } = await host.ask('pin');
  await pairWith(page, pin);
  await until(async () => (await page.isVisible('#console')) || (await text(page, 'pairMsg')).startsWith('Tidak'), 15000, 'the pairing to end');
  assert.equal(relay.closedUnanswered, 1, 'the console closed the held request\'s connection without an answer');
  assert.equal(await text(page, 'pairMsg'), 'Pair berhasil.', `failed pairing requests: ${failed.join(', ')}`);
  assert.equal(sent.length, 2, 'the page sent the pairing once more, once');
  assert.equal(failed.length, 1);
  await until(() => page.isVisible('#console'), 15000, 'the console after pairing');
});

test('a lock-out says so with the seconds left; the wrong PINs before it keep their message', async () => {
  const { page, context } = await openPhone(browser, host.url);
  const { pin } = await host.ask('pin');
  const wrong = String((Number(pin) + 1) % 1000000).padStart(6, '0');
  const fresh = async tried => {
    await page.evaluate(() => { document.getElementById('pairMsg').textContent = ''; });
    await pairWith(page, tried);
    return until(async () => text(page, 'pairMsg'), 15000, 'the answer to ' + tried);
  };

  for (let i = 0; i < 5; ++i) assert.equal(await fresh(wrong), 'PIN salah atau remote mixer sedang OFF.', `wrong PIN ${i + 1}`);

  const said = await fresh(pin);
  const match = /^Pairing dikunci karena terlalu banyak PIN salah\. Coba lagi dalam (\d+) detik\.$/.exec(said);
  assert.ok(match, `the right PIN during the lock-out reads "${said}"`);
  assert.ok(Number(match[1]) >= 1 && Number(match[1]) <= 60, said);
  assert.equal(await page.isVisible('#connect'), true);
  await context.close();

  // A new run of the remote forgets the lock-out.
  assert.equal((await host.ask('stopRemote')).ok, true);
  assert.equal((await host.ask('startRemote')).ok, true);
});
