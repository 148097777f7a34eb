// The runner's driver of DOSBox-X (the WebAssembly build of the npm package `emulators`),
// run by Node: node dosbox_x_driver.js PACKAGE-DIR RUN-FOLDER
//
// The emulator's file system lives in memory; the driver carries files across between it
// and RUN-FOLDER, which the runner prepares, and types keys. Paths are the same on both
// sides (drives/c/PROG.EXE in RUN-FOLDER is drives/c/PROG.EXE in the emulator).
//   dosbox-x.conf   DOSBox-X's configuration, its [autoexec] included
//   drives/X/...    the files of each drive the configuration mounts
//   watch.txt       one emulator path a line: each is copied to RUN-FOLDER whenever it
//                   appears or changes size (the runner's signal files, the printer's and
//                   serial ports' files), so that they are there while the run goes on,
//                   and what a program printed is kept even when the run is stopped
//   end.txt         one emulator path a line: when one appears the run is over; every file
//                   of the drives is copied back to RUN-FOLDER and the driver ends (code 0)
//   type-N.txt      (N = 1, 2, ..., made by the runner, whole, by a rename) a part of the key
//                   script as lines "down CODE", "up CODE" (GLFW key codes) and "sleep MS",
//                   typed in the order of N; typed-N is made when one has been typed
//   press-N.txt     (N = 1, 2, ..., made by the runner, whole, by a rename) keys from the
//                   terminal, as type-N.txt's lines: typed at once, beside the script, and
//                   removed
//   live.txt        one emulator path a line: each is copied to RUN-FOLDER (whole, by a
//                   rename) whenever its contents change (the live screen, whose size stays
//                   the same), and once more when the driver is ended by SIGTERM
//   BREAK           (made by the runner) the keys stop, what they hold down is let go, and
//                   Ctrl-Break is typed: Ctrl with the trigger key, which the runner's
//                   resident part turns into a PC's Ctrl-Break
// Exit codes: 0 the run is over; 1 the emulator failed (the reason on standard error).
'use strict';

const fs = require('fs');
const path = require('path');

const [packageDir, runFolder] = process.argv.slice(2);
const PollMs = 50;
const CtrlKey = 341;
const TriggerKey = 348;  // GLFW's key of 102-key keyboards beside left Shift: scan code 56h

function fail(message) {
  process.stderr.write(`dosbox-x driver: ${message}\n`);
  process.exit(1);
}

if (!packageDir || !runFolder) fail('usage: node dosbox_x_driver.js PACKAGE-DIR RUN-FOLDER');

// Node has no ImageData, which the package's screenshot builds; the driver takes no
// screenshot, but the package must load.
globalThis.ImageData ??= class ImageData {
  constructor(data, width, height) {
    this.data = data;
    this.width = width;
    this.height = height;
  }
};

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const inRun = (name) => path.join(runFolder, name);

// Every file below dir, as [relative path with '/', contents]. A Buffer of a small file
// is a view of Node's shared pool: each is copied into an array of its own, else the
// whole pool goes into the emulator's file.
function filesBelow(dir, prefix = '') {
  const files = [];
  for (const entry of fs.readdirSync(dir, {withFileTypes: true})) {
    const host = path.join(dir, entry.name);
    const name = prefix + entry.name;
    if (entry.isDirectory()) files.push(...filesBelow(host, name + '/'));
    else files.push([name, new Uint8Array(fs.readFileSync(host))]);
  }
  return files;
}

function readLines(file) {
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter((line) => line.trim() !== '');
}

// The emulator's files as a map from path to size.
async function sizes(ci) {
  const found = new Map();
  const walk = (node, prefix) => {
    for (const child of node.nodes || []) {
      const name = prefix + child.name;
      if (child.nodes) walk(child, name + '/');
      else found.set(name, child.size);
    }
  };
  walk(await ci.fsTree(), '');
  return found;
}

async function copyOut(ci, name) {
  fs.mkdirSync(path.dirname(inRun(name)), {recursive: true});
  fs.writeFileSync(inRun(name), await ci.fsReadFile(name));
}

class KeyPlayer {
  constructor(ci) {
    this.ci = ci;
    this.held = new Set();
    this.next = 1;
    this.nextPress = 1;
    this.busy = false;
    this.stopped = false;
  }

  key(code, down) {
    this.ci.sendKeyEvent(code, down);
    if (down) this.held.add(code);
    else this.held.delete(code);
  }

  // The next parts, one after the other as long as the runner has made them.
  poll() {
    if (this.busy || this.stopped || !fs.existsSync(inRun(`type-${this.next}.txt`))) return;
    this.busy = true;
    const playOn = async () => {
      while (!this.stopped && fs.existsSync(inRun(`type-${this.next}.txt`))) await this.play(this.next++);
    };
    playOn().then(() => (this.busy = false), fail);
  }

  // The terminal's keys: each file typed at once, in order.
  pollPresses() {
    for (;;) {
      const name = inRun(`press-${this.nextPress}.txt`);
      if (!fs.existsSync(name)) return;
      for (const line of readLines(name)) {
        const [verb, value] = line.trim().split(/\s+/);
        if (verb !== 'sleep') this.key(Number(value), verb === 'down');
      }
      fs.unlinkSync(name);
      this.nextPress++;
    }
  }

  async play(part) {
    for (const line of readLines(inRun(`type-${part}.txt`))) {
      if (this.stopped) return;
      const [verb, value] = line.trim().split(/\s+/);
      const number = Number(value);
      if (verb === 'sleep') await sleep(number);
      else this.key(number, verb === 'down');
    }
    fs.unlinkSync(inRun(`type-${part}.txt`));
    fs.writeFileSync(inRun(`typed-${part}`), '');
  }

  async sendBreak() {
    this.stopped = true;
    const steps = [...this.held].map((code) => [code, false]);
    steps.push([CtrlKey, true], [TriggerKey, true], [TriggerKey, false], [CtrlKey, false]);
    for (const [code, down] of steps) {
      this.key(code, down);
      await sleep(PollMs);
    }
  }
}

async function main() {
  let emulators;
  try {
    require(path.join(packageDir, 'dist', 'emulators.js'));
    emulators = globalThis.emulators;
  } catch (error) {
    fail(`cannot load the emulators package from ${packageDir}: ${error.message}`);
  }
  emulators.pathPrefix = path.join(packageDir, 'dist') + '/';

  const config = fs.readFileSync(inRun('dosbox-x.conf'), 'utf8');
  const init = [{dosboxConf: config, jsdosConf: {version: '8'}}];
  for (const [name, contents] of filesBelow(inRun('drives'))) init.push({path: 'drives/' + name, contents});
  const watched = readLines(inRun('watch.txt'));
  const live = readLines(inRun('live.txt'));
  const ends = readLines(inRun('end.txt'));

  const ci = await emulators.dosboxXNode(init);
  ci.events().onMessage((type, ...args) => {
    if (type === 'error') process.stderr.write(`DOSBox-X: ${args.join(' ')}\n`);
  });
  const player = new KeyPlayer(ci);
  const copied = new Map();
  const copyWatched = async (now) => {
    for (const name of watched) {
      const size = now.get(name);
      if (size === undefined || copied.get(name) === size) continue;
      await copyOut(ci, name);
      copied.set(name, size);
    }
  };
  // A live file changes in place: its contents are compared, and the copy goes whole.
  const shown = new Map();
  const copyLive = async (now) => {
    for (const name of live) {
      if (!now.has(name)) continue;
      const bytes = Buffer.from(await ci.fsReadFile(name));
      if (shown.has(name) && shown.get(name).equals(bytes)) continue;
      fs.mkdirSync(path.dirname(inRun(name)), {recursive: true});
      fs.writeFileSync(inRun(name) + '.tmp', bytes);
      fs.renameSync(inRun(name) + '.tmp', inRun(name));
      shown.set(name, bytes);
    }
  };
  let last = new Map();
  process.on('SIGTERM', () => copyLive(last).then(() => process.exit(0), () => process.exit(0)));
  let broken = false;
  for (;;) {
    const now = await sizes(ci);
    last = now;
    await copyWatched(now);
    await copyLive(now);
    if (ends.some((name) => now.has(name))) {
      for (const name of now.keys()) if (name.startsWith('drives/')) await copyOut(ci, name);
      process.exit(0);
    }
    if (!broken && fs.existsSync(inRun('BREAK'))) {
      broken = true;
      await player.sendBreak();
    }
    player.poll();
    player.pollPresses();
    await sleep(PollMs);
  }
}

// A fault of the emulator ends the run with its message only: Node would show the line of
// the package's script it came from, which is one line of some hundred kilobytes.
const failed = (error) => fail(`DOSBox-X failed: ${error && error.message || error}`);
process.on('uncaughtException', failed);
process.on('unhandledRejection', failed);
main().catch(failed);
