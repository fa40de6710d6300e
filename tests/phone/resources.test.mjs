// The page, manifest and logo as the real console serves them: the bytes of
// console/remote/web, each with a Content-Length that matches its body, and
// the head, manifest and logo members the installed app relies on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { request } from 'node:http';
import { ConsoleHost, launchBrowser, startTogether, openPhone, webDir } from './lib/harness.mjs';

let host, browser;
before(async () => { [host, browser] = await startTogether(ConsoleHost.start, launchBrowser); });
after(async () => { await Promise.all([browser?.close(), host?.stop()]); });

// Raw GET: the head as sent and the body bytes.
const get = path => new Promise((resolve, reject) => {
  const r = request({ host: '127.0.0.1', port: host.port, path, method: 'GET' }, res => {
    const chunks = [];
    res.on('data', c => chunks.push(c));
    res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
  });
  r.on('error', reject);
  r.end();
});

test('each resource is served with its type, no caching, and a Content-Length equal to its body', async () => {
  const table = [['/', 'index.html', 'text/html; charset=utf-8'], ['/index.html', 'index.html', 'text/html; charset=utf-8'],
    ['/manifest.webmanifest', 'manifest.webmanifest', 'application/manifest+json'], ['/logo.svg', 'logo.svg', 'image/svg+xml']];
  for (const [path, file, type] of table) {
    const r = await get(path);
    assert.equal(r.status, 200, path);
    assert.equal(r.headers['content-type'], type, path);
    assert.equal(r.headers['cache-control'], 'no-store', path);
    assert.equal(Number(r.headers['content-length']), r.body.length, path + ': Content-Length against the body');
    assert.ok(r.body.equals(readFileSync(join(webDir, file))), path + ' is the file kept in the source tree');
  }
});

test('the manifest holds its members in order and the logo its size and view box', async () => {
  const manifest = JSON.parse((await get('/manifest.webmanifest')).body.toString('utf8'));
  assert.deepEqual(Object.keys(manifest), ['name', 'short_name', 'start_url', 'scope', 'display', 'orientation', 'background_color', 'theme_color', 'icons']);
  assert.deepEqual(manifest, { name: 'VELK KORVAN Remote', short_name: 'VELK Remote', start_url: '/', scope: '/', display: 'standalone',
    orientation: 'any', background_color: '#071014', theme_color: '#071014',
    icons: [{ src: '/logo.svg', sizes: 'any', type: 'image/svg+xml', purpose: 'any maskable' }] });
  assert.deepEqual(Object.keys(manifest.icons[0]), ['src', 'sizes', 'type', 'purpose']);

  const { page, context } = await openPhone(browser, host.url + 'logo.svg', { fakeClock: false });
  const svg = await page.evaluate(() => { const s = document.documentElement; return [s.getAttribute('width'), s.getAttribute('height'), s.getAttribute('viewBox'), s.innerHTML.includes('#4ce4e9')]; });
  assert.deepEqual(svg, ['2400', '640', '0 0 900 240', true]);
  await context.close();
});

test('the page head: language, viewport, colours, app capability, manifest, touch icon and title', async () => {
  const { page, context, errors } = await openPhone(browser, host.url);
  const head = await page.evaluate(() => {
    const meta = n => document.querySelector(`meta[name="${n}"]`)?.content;
    return { lang: document.documentElement.lang, charset: document.characterSet, viewport: meta('viewport'), theme: meta('theme-color'),
      capable: meta('apple-mobile-web-app-capable'), bar: meta('apple-mobile-web-app-status-bar-style'),
      manifest: document.querySelector('link[rel="manifest"]')?.getAttribute('href'),
      icon: document.querySelector('link[rel="apple-touch-icon"]')?.getAttribute('href'), title: document.title,
      logoAlt: document.querySelector('header img')?.alt };
  });
  assert.deepEqual(head, { lang: 'id', charset: 'UTF-8', viewport: 'width=device-width,initial-scale=1,maximum-scale=1,user-scalable=no',
    theme: '#071014', capable: 'yes', bar: 'black-translucent', manifest: '/manifest.webmanifest', icon: '/logo.svg',
    title: 'VELK KORVAN Remote', logoAlt: 'VELK' });
  assert.deepEqual(errors, []);
  await context.close();
});
