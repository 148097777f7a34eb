// Runs one DOS program in DOSBox-X (the npm package emulators, under node) on the processor
// named, and prints its standard output and then its exit code as "exit code N".
//   node cpu_check.js EMULATORS_DIST PROGRAM.EXE CPUTYPE
// DOSBox-X emulates an 8086 and a 286, which Debian's DOSBox does not.
global.window = global;
global.self = global;
global.addEventListener = () => {};
global.removeEventListener = () => {};
const fs = require("fs");
const [dist, exe, cputype] = process.argv.slice(2);
require(dist + "/emulators.js");
const emulators = global.emulators;
emulators.pathPrefix = dist + "/";

const text = (s) => new TextEncoder().encode(s);
const conf = `[cpu]\ncputype=${cputype}\ncore=normal\ncycles=fixed 5000\n` +
             "[autoexec]\nmount c .\nc:\nRUN.BAT\n";
// IF ERRORLEVEL n means "n or more": the ladder writes the exact code up to 255.
let bat = "@ECHO OFF\r\nPROG.EXE > OUT.TXT\r\n";
for (let n = 255; n >= 0; --n) bat += `IF ERRORLEVEL ${n} GOTO C${n}\r\n`;
for (let n = 255; n >= 0; --n) bat += `:C${n}\r\nECHO ${n}> CODE.TXT\r\nGOTO END\r\n`;
bat += ":END\r\nECHO DONE> DONE.TXT\r\n";

async function read(ci, name) {
  return new TextDecoder().decode(await ci.fsReadFile(name));
}

(async () => {
  const ci = await emulators.dosboxXNode([
    {path: ".jsdos/dosbox.conf", contents: text(conf)},
    {path: "PROG.EXE", contents: fs.readFileSync(exe)},
    {path: "RUN.BAT", contents: text(bat)},
  ]);
  for (let i = 0; i < 120; ++i) {
    await new Promise((r) => setTimeout(r, 250));
    const tree = await ci.fsTree();
    if (!tree.nodes.some((n) => n.name === "DONE.TXT")) continue;
    process.stdout.write((await read(ci, "OUT.TXT")).replace(/\r/g, ""));
    console.log("exit code " + (await read(ci, "CODE.TXT")).trim());
    await ci.exit();
    process.exit(0);
  }
  console.error("cpu_check.js: the program did not end within 30 s");
  process.exit(1);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
