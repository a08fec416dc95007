// The page that costs a browser the most to lay out: the largest main text
// a reader may send (512 KiB), one run without a space or any other break
// opportunity, with umlauts and markup characters in it, and 64 link labels
// of 180 characters (about 300 bytes), each one such run too. It is served by the paramiko
// reader (tests/support/hostile_reader.py, "answer-from-file"), a peer not
// built from the player's libraries.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startWithFirstLine } from './processes.mjs';

const mainBytes = 524288;
const links = 64;
const labelCharacters = 180;

function runOf(unit, characters) {
  return Array.from({ length: characters }, (_, i) => unit[i % unit.length]).join('');
}

// The reader's answer line, and the text and labels the page must show.
export function unbrokenPage() {
  const labels = Array.from({ length: links }, (_, i) => runOf([...`ÄÖÜäöüß€&<>${i}`], labelCharacters));
  const markup = labels.map((label, i) => `[${label}](/pages/${i + 1})`).join('');
  const unit = [...'Quendelbart&<Grüße>ÄÖÜ+'];
  const room = mainBytes - Buffer.byteLength(markup);
  const characters = [];
  for (let i = 0, bytes = 0; bytes + 2 <= room; ++i) {
    characters.push(unit[i % unit.length]);
    bytes += Buffer.byteLength(characters.at(-1));
  }
  const text = characters.join('');
  const line = JSON.stringify({ tivra: 1, status: 'ok', type: 'page',
    data: { title: 'Ohne Umbruch', blocks: { main: text + markup } } });
  return { line, text, labels };
}

// The paramiko reader answering every request with the line, and the
// player fetching from it: both stopped by the returned function.
export async function playerWithReader(line, env) {
  const folder = mkdtempSync(join(tmpdir(), 'player-unbroken-'));
  const lineFile = join(folder, 'line');
  writeFileSync(lineFile, line);
  const reader = await startWithFirstLine(env.PYTHON, [env.HOSTILE_READER_SCRIPT, env.READER_HOST_KEY_FILE,
    'answer-from-file'], { READER_LINE_FILE: lineFile });
  const player = await startWithFirstLine(env.PLAYER_TEST_ENDPOINT_BINARY, ['-local'],
    { PLAYER_TEST_READER_ENDPOINT: reader.line });
  player.child.removeAllListeners('exit');
  reader.child.removeAllListeners('exit');
  return {
    url: player.line,
    stop() {
      if (player.child.exitCode === null) player.child.kill('SIGKILL');
      if (reader.child.exitCode === null) reader.child.kill('SIGKILL');
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
