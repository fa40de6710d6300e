// A private PulseAudio daemon with one null sink, as the console's capture
// tests start it, and a recorder of that sink's monitor: what Chromium plays
// into the sink comes back as float samples.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export class PulseSink {
  static async start() {
    const dir = mkdtempSync(join(tmpdir(), 'velk-pulse-'));
    const env = { ...process.env, XDG_RUNTIME_DIR: dir };
    delete env.PULSE_SERVER; delete env.PULSE_RUNTIME_PATH;
    const daemon = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--disallow-exit', '-L', 'module-native-protocol-unix',
      '-L', 'module-null-sink sink_name=velk_phone format=float32le rate=48000 channels=2'], { env, stdio: 'ignore' });
    const sink = new PulseSink(dir, env, daemon);
    for (let i = 0; i < 200; ++i) {
      if (spawnSync('pactl', ['info'], { env, stdio: 'ignore' }).status === 0) { sink.ready = true; break; }
      await new Promise(r => setTimeout(r, 50));
    }
    return sink;
  }
  constructor(dir, env, daemon) { this.dir = dir; this.env = env; this.daemon = daemon; this.ready = false; }

  // Records the sink's monitor until stop() answers the samples (interleaved stereo).
  record() {
    const chunks = [];
    const rec = spawn('parec', ['-d', 'velk_phone.monitor', '--format=float32le', '--rate=48000', '--channels=2', '--raw'], { env: this.env });
    rec.stdout.on('data', c => chunks.push(c));
    return { stop: async () => {
      rec.kill('SIGTERM');
      await new Promise(r => rec.on('exit', r));
      const b = Buffer.concat(chunks);
      return new Float32Array(b.buffer, b.byteOffset, Math.floor(b.length / 4));
    } };
  }

  async stop() {
    this.daemon.kill('SIGTERM');
    await new Promise(r => (this.daemon.exitCode !== null ? r() : this.daemon.on('exit', r)));
    rmSync(this.dir, { recursive: true, force: true });
  }
}

// Peak and zero crossings per second of one channel of interleaved stereo.
export function measure(samples, channel = 0, rate = 48000) {
  let peak = 0, crossings = 0, prev = 0, n = 0;
  for (let i = channel; i < samples.length; i += 2, ++n) {
    const x = samples[i];
    peak = Math.max(peak, Math.abs(x));
    if ((prev < 0 && x >= 0) || (prev >= 0 && x < 0)) ++crossings;
    prev = x;
  }
  return { peak, frequency: n ? crossings / 2 / (n / rate) : 0, seconds: n / rate };
}

// Energy of one channel at a frequency (Goertzel), for telling a tone from
// the clicks of a loaded machine.
export function toneEnergy(samples, frequency, channel = 0, rate = 48000) {
  const k = 2 * Math.cos(2 * Math.PI * frequency / rate);
  let s1 = 0, s2 = 0;
  for (let i = channel; i < samples.length; i += 2) { const s0 = samples[i] + k * s1 - s2; s2 = s1; s1 = s0; }
  return s1 * s1 + s2 * s2 - k * s1 * s2;
}
