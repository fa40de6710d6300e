// A small console state as the server publishes it, for the scripted server.
const COUNTS = { channel: 48, group: 8, bus: 20, fx: 8, matrix: 6, master: 1 };

export function makeState(overrides = {}) {
  const strips = {};
  for (const [kind, n] of Object.entries(COUNTS))
    strips[kind] = Array.from({ length: n }, (_, i) => ({
      name: kind === 'master' ? 'MAIN LR' : `${kind.toUpperCase()} ${i + 1}`,
      level: 75, db: 0, pan: 0, mute: false, pfl: false, stereo: kind === 'master', plugins: ['', '', '', '', '', '', '', ''],
    }));
  const inputSends = Array.from({ length: 48 }, () => Array.from({ length: 20 }, () => ({ db: -90, on: true })));
  return { revision: 1, selected: { kind: 'channel', index: 0, slot: 0 }, device: 'JACK', strips, inputSends,
    meters: { input: [], inputRight: [], master: [0, 0], masterRight: [0, 0] }, ...overrides };
}

export function fastFrom(state, revision) {
  const values = {};
  for (const [kind, list] of Object.entries(state.strips))
    values[kind] = list.map(s => [s.level, s.pan, s.mute, s.pfl, s.stereo]);
  return { revision, values, meters: state.meters };
}
