// The programs a browser test or benchmark runs beside Chromium: the
// player, a reader, and the browser itself, each found or started the same
// way wherever they are used.
import { spawn, execFileSync } from 'node:child_process';
import { createInterface } from 'node:readline';

export function browserPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
}

// What every headless Chromium here starts with: no network of its own, and
// its sandbox only where it can run (not as root).
export function chromiumOptions() {
  return {
    executablePath: browserPath(),
    headless: true,
    chromiumSandbox: process.getuid?.() !== 0,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  };
}

// Starts a program and resolves with it and the first line it prints.
export function startWithFirstLine(program, args, env = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    let errorText = '';
    child.stderr.on('data', (chunk) => { errorText += chunk; });
    const timer = setTimeout(() => reject(new Error(`${program} printed nothing: ${errorText}`)), 10000);
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      clearTimeout(timer);
      resolve({ child, line, lines });
    });
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`${program} ended with ${code}: ${errorText}`)));
  });
}

export function exitOf(child, timeout) {
  if (child.exitCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('still running')), timeout);
    child.once('exit', (code) => {
      clearTimeout(timer);
      resolve(code);
    });
  });
}
