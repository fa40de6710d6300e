// Shared pieces of the phone page's browser tests: Debian's headless Chromium
// through playwright-core, the C++ host running the real console, and a small
// scripted server that serves the same page bytes with answers a test chooses.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { createServer } from 'node:http';
import { readFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import net from 'node:net';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const webDir = process.env.VELK_WEB_DIR || join(here, '../../../console/remote/web');
export const artefactDir = process.env.VELK_PHONE_ARTEFACTS || join(tmpdir(), 'velk-phone-artefacts');
mkdirSync(artefactDir, { recursive: true });

export const chromiumFlags = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run', '--autoplay-policy=no-user-gesture-required'];

// With audible, Chromium's output is not muted (playwright mutes it by default)
// and env points it at a sound server.
export async function launchBrowser({ audible = false, env } = {}) {
  return chromium.launch({ executablePath: process.env.VELK_CHROMIUM || '/usr/bin/chromium', headless: true,
    args: chromiumFlags, env, ignoreDefaultArgs: audible ? ['--mute-audio'] : [] });
}

// A phone: a fresh context (its own storage) with a touch screen of the given size.
export async function openPhone(browser, url, { width = 390, height = 844, fakeClock = true, init } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, hasTouch: true, isMobile: false });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', e => errors.push(String(e)));
  if (init) await page.addInitScript(init);
  if (fakeClock) {
    // Time stands still until the test runs it.
    await page.clock.install({ time: new Date('2026-01-01T00:00:00Z') });
    await page.clock.pauseAt(new Date('2026-01-01T00:01:00Z'));
  }
  // Loaded once: a load that fails fails the test.
  await page.goto(url);
  return { context, page, errors };
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
    s.on('error', reject);
  });
}

// The real console in the C++ host, asked one JSON line at a time.
export class ConsoleHost {
  static async start() {
    const binary = process.env.VELK_PHONE_HOST;
    if (!binary) throw new Error('VELK_PHONE_HOST is not set');
    const port = await freePort();
    const home = mkdtempSync(join(tmpdir(), 'velk-phone-home-'));
    const child = spawn(binary, ['127.0.0.1', String(port)], { env: { ...process.env, HOME: home }, stdio: ['pipe', 'pipe', 'inherit'] });
    const host = new ConsoleHost(child, port, home);
    const ready = await host.next;
    if (!ready.ready) { await host.stop(); throw new Error('console host did not start: ' + ready.error); }
    return host;
  }
  constructor(child, port, home) {
    this.child = child; this.port = port; this.home = home; this.url = `http://127.0.0.1:${port}/`;
    this.waiting = new Map(); this.nextId = 1;
    let first;
    this.next = new Promise(r => { first = r; });
    const lines = createInterface({ input: child.stdout });
    lines.on('line', line => {
      let msg;
      try { msg = JSON.parse(line); } catch (e) { return; }
      if (msg.id === undefined) { first(msg); return; }
      const w = this.waiting.get(msg.id);
      if (w) { this.waiting.delete(msg.id); w(msg); }
    });
    this.exited = new Promise(r => child.on('exit', code => { first({ ready: false, error: 'exited ' + code }); for (const w of this.waiting.values()) w({ ok: false, error: 'host exited' }); r(code); }));
  }
  ask(cmd, extra = {}) {
    const id = this.nextId++;
    return new Promise(resolve => { this.waiting.set(id, resolve); this.child.stdin.write(JSON.stringify({ id, cmd, ...extra }) + '\n'); });
  }
  async stop() {
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill('SIGTERM'), 15000);
    await this.exited;
    clearTimeout(timer);
    rmSync(this.home, { recursive: true, force: true });
  }
}

// Starts a file's parts (the host, the browser) at once, so that their
// start-ups overlap; when one fails, the ones that started are stopped before
// its error is thrown, or they would keep the test's process alive.
export async function startTogether(...starts) {
  const results = await Promise.allSettled(starts.map(start => start()));
  const failed = results.find(r => r.status === 'rejected');
  if (failed) {
    await Promise.allSettled(results.filter(r => r.status === 'fulfilled').map(r => (r.value.close ? r.value.close() : r.value.stop())));
    throw failed.reason;
  }
  return results.map(r => r.value);
}

// Opens the page on the real console and pairs it with the PIN the console shows.
export async function pairedWithConsole(browser, host, options = {}) {
  const phone = await openPhone(browser, host.url, options);
  const read = await host.ask('pin');
  if (!read.ok) throw new Error('the PIN could not be read: ' + read.error);
  await phone.page.fill('#pin', read.pin);
  // One tap, as a person expects it to work: a request the page had to
  // repeat is its own business, a failure is the test's.
  const pairFailures = [];
  const onFailed = r => { if (new URL(r.url()).pathname === '/api/pair') pairFailures.push(r.failure()?.errorText || '?'); };
  phone.page.on('requestfailed', onFailed);
  try {
    await phone.page.click('#pairBtn');
    await until(() => phone.page.isVisible('#console'), 15000, 'the console after one tap of PAIR');
  } catch (e) {
    // What the page told the user says whether the PIN, the network or the console failed.
    const said = await phone.page.textContent('#pairMsg').catch(() => '?');
    throw new Error(`${e.message} (PIN ${read.pin}; the page says "${said}"; failed pairing requests: ${pairFailures.join(', ') || 'none'})`);
  } finally {
    phone.page.off('requestfailed', onFailed);
  }
  return phone;
}

// Serves the page's own files and, for /api/*, whatever the test's handler answers.
export class ScriptedServer {
  static async start(handler) {
    const s = new ScriptedServer(handler);
    await new Promise(r => s.server.listen(0, '127.0.0.1', r));
    s.url = `http://127.0.0.1:${s.server.address().port}/`;
    return s;
  }
  constructor(handler) {
    this.handler = handler;
    this.requests = [];
    this.sockets = new Set();
    const files = { '/': ['index.html', 'text/html; charset=utf-8'], '/index.html': ['index.html', 'text/html; charset=utf-8'],
      '/manifest.webmanifest': ['manifest.webmanifest', 'application/manifest+json'], '/logo.svg': ['logo.svg', 'image/svg+xml'] };
    this.server = createServer((req, res) => {
      const chunks = [];
      req.on('data', c => chunks.push(c));
      req.on('end', async () => {
        const body = Buffer.concat(chunks).toString('utf8');
        if (files[req.url] && req.method === 'GET') {
          const bytes = readFileSync(join(webDir, files[req.url][0]));
          res.writeHead(200, { 'Content-Type': files[req.url][1], 'Content-Length': bytes.length, 'Cache-Control': 'no-store' });
          res.end(bytes);
          return;
        }
        const entry = { method: req.method, url: req.url, headers: req.headers, body, time: Date.now() };
        try { entry.json = body ? JSON.parse(body) : undefined; } catch (e) { entry.json = undefined; }
        this.requests.push(entry);
        try { await this.handler(entry, res, req); } catch (e) { if (!res.headersSent) { res.writeHead(500); } res.end(); }
      });
    });
    this.server.on('connection', s => { this.sockets.add(s); s.on('close', () => this.sockets.delete(s)); });
  }
  batches() { return this.requests.filter(r => r.url === '/api/control-batch').map(r => r.json); }
  commands() { return this.batches().flat(); }
  async stop() { for (const s of this.sockets) s.destroy(); await new Promise(r => this.server.close(r)); }
}

export function json(res, status, value) {
  const text = JSON.stringify(value);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}

// Polls a condition in Node time (for real network round trips). The bound
// only ends a failing wait: a loaded machine can take seconds to get there.
export async function until(fn, ms = 15000, what = 'condition') {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise(r => setTimeout(r, 20));
  }
}
