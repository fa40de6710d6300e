// A scripted console behind the page: state and fast texts the test sets,
// command batches recorded (and held in flight when asked), frames served.
import { ScriptedServer, json, openPhone } from './harness.mjs';
import { makeState } from './fixtures.mjs';

export const TOKEN = 'feedc0de1234';
// A 200 x 120 JPEG, so that the picture loads.
export const JPEG = '/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAA0JCgsKCA0LCgsODg0PEyAVExISEyccHhcgLikxMC4pLSwzOko+MzZGNywtQFdBRkxOUlNSMj5aYVpQYEpRUk//2wBDAQ4ODhMREyYVFSZPNS01T09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT0//wAARCAB4AMgDASIAAhEBAxEB/8QAFQABAQAAAAAAAAAAAAAAAAAAAAX/xAAUEAEAAAAAAAAAAAAAAAAAAAAA/8QAFQEBAQAAAAAAAAAAAAAAAAAAAAX/xAAUEQEAAAAAAAAAAAAAAAAAAAAA/9oADAMBAAIRAxEAPwCSAppwAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAD//2Q==';

export async function startScriptedConsole() {
  const c = { state: makeState(), fast: null, frame: {}, hold: null, stateStatus: 200 };
  c.holdBatches = () => { let release; const p = new Promise(r => { release = r; }); c.hold = { promise: p, release }; };
  c.releaseBatches = () => { const h = c.hold; c.hold = null; if (h) h.release(); };
  c.server = await ScriptedServer.start(async (req, res) => {
    if (req.headers.authorization !== 'Bearer ' + TOKEN && req.url !== '/api/pair') return json(res, 401, { error: 'Pairing required' });
    if (req.url === '/api/state') return c.stateStatus === 200 ? json(res, 200, c.state) : json(res, c.stateStatus, {});
    if (req.url === '/api/fast') return json(res, 200, c.fast || {});
    if (req.url === '/api/plugin-gui') return json(res, 200, typeof c.frame === 'function' ? c.frame() : c.frame);
    if (req.url === '/api/control-batch') {
      if (c.hold) await c.hold.promise;
      return json(res, 202, { queued: true });
    }
    if (c.route) return c.route(req, res);
    return json(res, 404, { error: 'Not found' });
  });
  c.commands = () => c.server.commands();
  c.url = c.server.url;
  c.stop = () => { c.releaseBatches(); return c.server.stop(); };
  return c;
}

// A phone already paired with the scripted console.
export async function pairedPhone(browser, c, options = {}) {
  const phone = await openPhone(browser, c.url, { ...options,
    init: `sessionStorage.setItem('velk.remote.token', '${TOKEN}');` + (options.init || '') });
  return phone;
}
