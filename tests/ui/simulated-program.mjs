// The test build of the program on a simulated machine, for the page's
// tests under Wine: VelmoraSimulated.exe --no-view in a folder of its own
// under the Wine prefix's C: (so that what the program writes relative to
// its drive stays in the prefix), its disks from a machine description
// (tests/simulation/machine.mjs).
//   VELMORA_PROGRAM_DIR   the folder of VelmoraSimulated.exe, the engine and
//                         simulated-tools\
//   VELMORA_IMAGE_LAYOUT  Console.exe, 7z.dll, the wimlib-imagex.exe double
//                         and its recorded images (make-image-fixtures)
import { spawn } from 'node:child_process';
import { copyFileSync, cpSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { winePrefix } from '../simulation/machine.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const wineExec = resolve(here, '..', '..', 'scripts', 'wine-exec');
export const programDir = process.env.VELMORA_PROGRAM_DIR;
const imageLayout = process.env.VELMORA_IMAGE_LAYOUT;
if (!programDir || !imageLayout) throw new Error('VELMORA_PROGRAM_DIR and VELMORA_IMAGE_LAYOUT must be set');
const wineEnvironment = { ...process.env, VELMORA_WINE_TIMEOUT: '900' };

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Where the drive letter leads in the Wine prefix; undefined without one.
export function driveLinkTarget(letter) {
  const link = join(winePrefix(), 'dosdevices', `${letter.toLowerCase()}:`);
  try {
    return lstatSync(link).isSymbolicLink() ? readlinkSync(link) : undefined;
  } catch {
    return undefined;
  }
}

// The test build in a folder of its own, beside its machine.
export class SimulatedProgram {
  static async start(machine, { config = '[SETTING]\r\nLANG=en\r\n', switches = [] } = {}) {
    const programs = join(winePrefix(), 'drive_c', 'velmora-tests');
    mkdirSync(programs, { recursive: true });
    const folder = mkdtempSync(join(programs, 'program-'));
    for (const file of ['VelmoraSimulated.exe', 'VelmoraEngine.dll']) copyFileSync(join(programDir, file), join(folder, file));
    cpSync(join(programDir, 'simulated-tools'), join(folder, 'simulated-tools'), { recursive: true });
    for (const item of readdirSync(imageLayout)) cpSync(join(imageLayout, item), join(folder, item), { recursive: true });
    writeFileSync(join(folder, 'config.ini'), config);
    const child = spawn(wineExec, ['VelmoraSimulated.exe', '--no-view', '--machine', machine.windowsFile, ...switches], {
      cwd: folder, detached: true, stdio: ['ignore', 'pipe', 'inherit'], env: wineEnvironment,
    });
    const program = new SimulatedProgram(folder, child, machine);
    program.url = await new Promise((done, fail) => {
      let output = '';
      const timer = setTimeout(() => fail(new Error('no page address within 120 s')), 120000);
      child.stdout.on('data', (bytes) => {
        output += bytes;
        const end = output.indexOf('\n');
        if (end >= 0) {
          clearTimeout(timer);
          done(output.slice(0, end));
        }
      });
      child.on('exit', (code) => fail(new Error('VelmoraSimulated.exe ended with ' + code + ' before printing its address')));
    });
    return program;
  }

  constructor(folder, child, machine) {
    this.folder = folder;
    this.child = child;
    this.machine = machine;
  }

  log() {
    try {
      return readFileSync(join(this.folder, 'log', 'ZerEdOvarud.log'), 'utf8');
    } catch {
      return '';
    }
  }

  async waitForLog(text, seconds = 60) {
    for (let tries = 0; tries < seconds * 10; tries += 1) {
      const log = this.log();
      if (log.includes(text)) return log;
      await sleep(100);
    }
    throw new Error(`the program log never showed "${text}":\n${this.log()}`);
  }

  // The apply tool of the next job: DISM with 1, wimlib-imagex.exe with 0
  // (ZAZadedez.ini beside the program, as the capture in the PE writes it).
  setDismMode(dism) {
    writeFileSync(join(this.folder, 'ZAZadedez.ini'), `[DerIzEvevav]\r\nDism=${dism}\r\n`);
  }

  // Takes away the letters the machine's description lists now.
  releaseLetters() {
    return runWine(join(this.folder, 'VelmoraSimulated.exe'), ['--release-machine', '--machine', this.machine.windowsFile],
      { cwd: this.folder });
  }

  // Ends the program, takes the machine's letters away and removes both.
  async stop() {
    if (this.child.exitCode === null) {
      const ended = new Promise((done) => this.child.once('exit', done));
      process.kill(-this.child.pid, 'SIGTERM');
      await ended;
    }
    await runWine(join(this.folder, 'VelmoraSimulated.exe'), ['--release-machine', '--machine', this.machine.windowsFile],
      { cwd: this.folder });
    rmSync(this.folder, { recursive: true, force: true });
  }
}

// Runs a Windows program under Wine: {code, stdout, stderr}; `input` is
// written to its standard input line by line, each after the answer to the
// one before has begun.
// `cwd` is its current directory (a test's own folder: the program's log
// reads and may write .\config.ini there).
export function runWine(program, args, { input = [], env = {}, cwd } = {}) {
  return new Promise((done) => {
    const child = spawn(wineExec, [program, ...args], { cwd, env: { ...wineEnvironment, ...env }, stdio: ['pipe', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    const lines = [...input];
    child.stdout.on('data', (bytes) => {
      stdout += bytes.toString('latin1');
      if (lines.length > 0 && /DISKPART> $/.test(stdout)) {
        child.stdin.write(lines.shift() + '\n');
        if (lines.length === 0) child.stdin.end();
      }
    });
    child.stderr.on('data', (bytes) => { stderr += bytes.toString('latin1'); });
    child.on('close', (code) => done({ code, stdout, stderr }));
    if (input.length === 0) child.stdin.end();
  });
}

