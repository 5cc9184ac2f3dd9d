// The simulated machine on the Linux side: makes the folder a simulated
// program runs on (the description machine.ini, the partitions' folders, the
// scenario of the doubles), leads the partitions' device paths of the Wine
// prefix there, reads back what the doubles did, and takes it all away.
//
//   const machine = SimulatedMachine.create({ disks: [...], scenario: {...} });
//   machine.windowsFile        machine.ini as the program under Wine sees it
//   machine.description()      the description as the doubles left it
//   machine.records('diskpart')  the lines the diskpart double got
//   machine.partitionFolder(1, 2)
//   machine.remove()
import { execFileSync } from 'node:child_process';
import { existsSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');

// The Wine prefix the scripts use (scripts/lib.sh decides).
export function winePrefix() {
  return execFileSync('bash', ['-c', `. "${root}/scripts/lib.sh"; printf %s "$WINEPREFIX"`], { encoding: 'utf8' });
}

// A Linux path as a program under Wine sees it.
export const windowsPath = (path) => 'Z:' + path.replaceAll('/', '\\');

// A machine of the kind a user has: the system disk and one USB stick with a
// FAT32 partition that has a letter.
export const systemDisk = Object.freeze({
  number: 0, model: 'Velmora Virtual System Disk', size: 256060514304, holdsSystem: 1,
  partitions: [{ number: 1, fileSystem: 'NTFS', size: 255000000000, free: 120000000000, letter: 'C', active: 1 }],
});
export const usbStick = Object.freeze({
  number: 1, model: 'SanDisk Ultra', size: 30752636928, mediaRemovable: 1,
  partitions: [{ number: 1, fileSystem: 'FAT32', size: 30751588352, free: 30000000000, letter: 'E' }],
});

// The INI text of a description (see machine_description.h).
export function describe(disks, name = 'VELMORA-SIM') {
  const lines = ['[machine]', `name=${name}`, `disks=${disks.map((d) => d.number).join(',')}`];
  let volume = 1;
  for (const disk of disks) {
    lines.push(`[disk.${disk.number}]`);
    for (const key of ['model', 'size', 'mediaRemovable', 'mediaHotplug', 'deviceHotplug', 'holdsSystem']) {
      if (disk[key] !== undefined) lines.push(`${key}=${disk[key]}`);
    }
    lines.push(`partitions=${(disk.partitions || []).map((p) => p.number).join(',')}`);
    for (const partition of disk.partitions || []) {
      lines.push(`[disk.${disk.number}.partition.${partition.number}]`);
      for (const key of ['fileSystem', 'size', 'free', 'letter', 'active']) {
        if (partition[key] !== undefined) lines.push(`${key}=${partition[key]}`);
      }
      lines.push(`volume=${partition.volume ?? volume}`);
      volume = Math.max(volume, (partition.volume ?? volume)) + 1;
    }
  }
  lines.push(`nextVolume=${volume}`);
  return lines.join('\r\n') + '\r\n';
}

// The description's sections as {name: {key: value}}, names in lower case.
export function parseIni(text) {
  const sections = {};
  let current;
  for (const line of text.split(/\r?\n/)) {
    const header = /^\s*\[(.*)\]\s*$/.exec(line);
    if (header) {
      current = sections[header[1].toLowerCase()] = {};
      continue;
    }
    const entry = /^\s*([^=;#]+?)\s*=\s*(.*?)\s*$/.exec(line);
    if (current && entry) current[entry[1]] = entry[2];
  }
  return sections;
}

// Partition slots led from the prefix's device paths to the folders.
const kSlots = 4;

export class SimulatedMachine {
  // `disks`: described disks (see systemDisk, usbStick); `scenario`:
  // {tool: {key: value}} for scenario.ini.
  static create({ disks = [systemDisk, usbStick], scenario = {}, folder } = {}) {
    const machine = new SimulatedMachine(folder || mkdtempSync(join(tmpdir(), 'velmora-machine-')));
    writeFileSync(machine.file, describe(disks));
    machine.setScenario(scenario);
    machine.links = [];
    const devices = join(winePrefix(), 'dosdevices');
    for (const disk of disks) {
      if (disk.holdsSystem) continue;
      for (let slot = 1; slot <= kSlots; slot += 1) {
        const folder = machine.partitionFolder(disk.number, slot);
        mkdirSync(folder, { recursive: true });
        // \\?\HarddiskNPartitionM in Wine: a link of this name in dosdevices.
        const link = join(devices, `harddisk${disk.number}partition${slot}`);
        if (existsSync(link) || isLink(link)) unlinkSync(link);
        symlinkSync(folder, link);
        machine.links.push(link);
      }
    }
    return machine;
  }

  constructor(folder) {
    this.folder = folder;
    this.file = join(folder, 'machine.ini');
    this.windowsFile = windowsPath(this.file);
  }

  setScenario(scenario) {
    const lines = [];
    for (const [tool, keys] of Object.entries(scenario)) {
      lines.push(`[${tool}]`);
      for (const [key, value] of Object.entries(keys)) lines.push(`${key}=${value}`);
    }
    writeFileSync(join(this.folder, 'scenario.ini'), lines.join('\r\n') + '\r\n');
  }

  description() {
    return parseIni(readFileSync(this.file, 'latin1'));
  }

  partitionFolder(disk, partition) {
    return join(this.folder, `disk${disk}`, `part${partition}`);
  }

  // The command lines (or input lines) a double got, in order.
  records(tool) {
    try {
      return readFileSync(join(this.folder, 'records', `${tool}.txt`), 'latin1').split('\n').slice(0, -1);
    } catch {
      return [];
    }
  }

  // The double's alive counter, or undefined when it never ran.
  alive(tool) {
    try {
      return readFileSync(join(this.folder, 'records', `${tool}.alive`), 'latin1').trim();
    } catch {
      return undefined;
    }
  }

  // The links go; the letters are taken away by the program's
  // --release-machine; then the folder goes.
  remove() {
    for (const link of this.links || []) {
      try { unlinkSync(link); } catch { /* gone already */ }
    }
    rmSync(this.folder, { recursive: true, force: true });
  }
}

function isLink(path) {
  try {
    return lstatSync(path).isSymbolicLink();
  } catch {
    return false;
  }
}
