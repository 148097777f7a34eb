// The runner's driver of DOSBox-X (the WebAssembly build of the npm package `emulators`),
// run by Node: node dosbox_x_driver.js PACKAGE-DIR RUN-FOLDER
//
// The runner prepares RUN-FOLDER and the driver only carries things across:
//   dosbox-x.conf   DOSBox-X's configuration, its [autoexec] included
//   drives/X/...    the files of each drive the configuration mounts as X:
//   keys.txt        the key script as lines "down CODE", "up CODE" (GLFW key codes) and
//                   "sleep MS", typed once the signal file (below) exists
//   devices.txt     one emulator file name a line (the printer's and serial ports' files):
//                   each is copied to RUN-FOLDER/devices/NAME while the run goes on, so that
//                   what a program printed is kept even when the run is stopped
// The emulator's file system is in memory; the driver watches it:
//   drives/X/START.TXT  when it appears there it is made in RUN-FOLDER too, and the keys start
//   drives/X/DONE.TXT  written by the [autoexec]'s last line: the program has ended; the
//                   drives' files are copied back into RUN-FOLDER/drives and the driver ends
//                   with exit code 0
//   RUN-FOLDER/BREAK  made by the runner when the program's time is up: the keys stop and
//                   Ctrl-Break is typed (Ctrl with the trigger key, which the run's
//                   automation turns into a PC's Ctrl-Break)
// Exit codes: 0 the program ended; 1 the emulator failed (the reason on standard error).
'use strict';

const fs = require('fs');
const path = require('path');

const [packageDir, runFolder] = process.argv.slice(2);
const PollMs = 50;
const CtrlKey = 341;
const TriggerKey = 348;  // GLFW's key of 102-key keyboards beside left Shift: scan code 56h
const StartSignal = 'START.TXT';
const DoneSignal = 'DONE.TXT';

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

// The path of a signal file on one of the drives, or undefined.
function onDrive(files, signal) {
  return [...files.keys()].find((name) => /^drives\/[^/]+\/[^/]+$/.test(name) && name.endsWith('/' + signal));
}

class KeyPlayer {
  constructor(ci, lines) {
    this.ci = ci;
    this.lines = lines;
    this.stopped = false;
    this.held = new Set();
  }

  key(code, down) {
    this.ci.sendKeyEvent(code, down);
    if (down) this.held.add(code);
    else this.held.delete(code);
  }

  async play() {
    for (const line of this.lines) {
      if (this.stopped) return;
      const [verb, value] = line.trim().split(/\s+/);
      const number = Number(value);
      if (verb === 'sleep') await sleep(number);
      else this.key(number, verb === 'down');
    }
  }

  // The script ends where it is, what it holds down is let go, and Ctrl-Break is typed.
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

  const config = fs.readFileSync(path.join(runFolder, 'dosbox-x.conf'), 'utf8');
  const drives = path.join(runFolder, 'drives');
  const init = [{dosboxConf: config, jsdosConf: {version: '8'}}];
  for (const [name, contents] of filesBelow(drives)) init.push({path: 'drives/' + name, contents});
  const devices = readLines(path.join(runFolder, 'devices.txt'));
  const devicesOut = path.join(runFolder, 'devices');
  fs.mkdirSync(devicesOut, {recursive: true});

  const ci = await emulators.dosboxXNode(init);
  ci.events().onMessage((type, ...args) => {
    if (type === 'error') process.stderr.write(`DOSBox-X: ${args.join(' ')}\n`);
  });
  const player = new KeyPlayer(ci, readLines(path.join(runFolder, 'keys.txt')));
  let playing = null, broken = false;

  const copied = new Map();
  const copyDevices = async (now) => {
    for (const name of devices) {
      const size = now.get(name);
      if (size === undefined || copied.get(name) === size) continue;
      fs.writeFileSync(path.join(devicesOut, name), await ci.fsReadFile(name));
      copied.set(name, size);
    }
  };

  for (;;) {
    const now = await sizes(ci);
    await copyDevices(now);
    if (!playing) {
      const started = onDrive(now, StartSignal);
      if (started) {
        fs.writeFileSync(path.join(runFolder, started), '');
        playing = player.play();
      }
    }
    if (!broken && fs.existsSync(path.join(runFolder, 'BREAK'))) {
      broken = true;
      await player.sendBreak();
    }
    if (onDrive(now, DoneSignal)) {
      for (const name of now.keys()) {
        if (!name.startsWith('drives/')) continue;
        fs.mkdirSync(path.dirname(path.join(runFolder, name)), {recursive: true});
        fs.writeFileSync(path.join(runFolder, name), await ci.fsReadFile(name));
      }
      await copyDevices(await sizes(ci));
      process.exit(0);
    }
    await sleep(PollMs);
  }
}

// A fault of the emulator ends the run with its message only: Node would show the line of
// the package's script it came from, which is one line of some hundred kilobytes.
const failed = (error) => fail(`DOSBox-X failed: ${error && error.message || error}`);
process.on('uncaughtException', failed);
process.on('unhandledRejection', failed);
main().catch(failed);
