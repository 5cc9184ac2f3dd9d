// The test build of the program on a simulated machine, under Wine:
// VelmoraSimulated.exe --no-view, its disks from a machine description
// (tests/simulation/machine.mjs), the doubles of diskpart, DISM and bcdedit
// first on its tools' PATH, the wimlib-imagex.exe double beside it.
//   VELMORA_PROGRAM_DIR   the folder of VelmoraSimulated.exe, the engine and
//                         simulated-tools\
//   VELMORA_IMAGE_LAYOUT  Console.exe, 7z.dll, the wimlib-imagex.exe double
//                         and its recorded images (make-image-fixtures)
//   VELMORA_IMAGE_FIXTURE the images
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { launchBrowser } from './harness.mjs';
import { SimulatedMachine, usbStick, systemDisk, windowsPath } from '../simulation/machine.mjs';
import { SimulatedProgram, driveLinkTarget as linkTarget, programDir, runWine } from './simulated-program.mjs';

describe('the simulated machine', () => {
  let machine;
  let program;
  let browser;

  before(async () => {
    machine = SimulatedMachine.create();
    program = await SimulatedProgram.start(machine);
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await program?.stop();
    machine?.remove();
  });

  test('the program says it runs on one, in its log and its title, and lists the described USB disk', async () => {
    const page = await browser.newPage({ viewport: { width: 780, height: 620 } });
    await page.goto(program.url);
    await page.waitForSelector('body[data-started="true"]', { state: 'attached', timeout: 60000 });
    await page.waitForFunction(() => document.title === 'Velmora (simulated machine)', null, { timeout: 10000 });
    await page.waitForFunction(() => document.querySelectorAll('#usb-disk option').length > 0, null, { timeout: 30000 });
    assert.deepEqual(await page.$$eval('#usb-disk option', (options) => options.map((o) => [o.textContent, o.value])),
      [['E: SanDisk Ultra (28.64GB)', '1']]);
    const log = await program.waitForLog('simulated machine: the disks of');
    assert.match(log, /simulated machine: the disks of Z:\\.*machine\.ini, the tools of .*simulated-tools first/);
    assert.doesNotMatch(log, /test hooks are on/);
    // The described letter leads to the partition's folder.
    assert.equal(linkTarget('E'), machine.partitionFolder(1, 1));
    await page.close();
  });
});

describe('the doubles on a simulated machine', () => {
  let machine;
  const tools = () => join(programDir, 'simulated-tools');
  const env = () => ({ VELMORA_MACHINE: machine.windowsFile });
  const run = (tool, args, input = []) => runWine(join(tools(), tool), args, { input, env: env(), cwd: machine.folder });

  before(() => {
    machine = SimulatedMachine.create({
      disks: [systemDisk, { ...usbStick, partitions: [{ number: 1, fileSystem: 'FAT32', size: 30751588352, free: 3e10, letter: 'R' }] }],
    });
  });
  after(async () => {
    await runWine(join(programDir, 'VelmoraSimulated.exe'), ['--release-machine', '--machine', machine.windowsFile],
      { cwd: machine.folder });
    machine.remove();
  });

  test('diskpart repartitions the described disk, gives the letter and answers as diskpart does', async () => {
    // The described letter R first, as the simulated program gives it.
    await run('diskpart.exe', [], ['select disk 1', 'select partition 1', 'assign letter=R', 'exit']);
    writeFileSync(join(machine.partitionFolder(1, 1), 'old.txt'), 'old');
    assert.equal(linkTarget('R'), machine.partitionFolder(1, 1));

    const commands = ['select disk 1', 'clean', 'RESCAN', 'convert MBR', 'create partition primary size=200',
      'format fs=fat32 quick', 'active', 'create partition primary', 'format fs=ntfs quick', 'assign letter=S',
      'RESCAN', 'select disk 7', 'exit'];
    const result = await run('diskpart.exe', [], commands);
    assert.equal(result.code, 0, result.stderr);
    assert.match(result.stdout, /^\r\nMicrosoft DiskPart version [\d.]+\r\n\r\nCopyright \(C\) Microsoft Corporation\.\r\nOn computer: VELMORA-SIM\r\n\r\nDISKPART> /);
    for (const answer of ['Disk 1 is now the selected disk.', 'DiskPart succeeded in cleaning the disk.',
      'DiskPart has finished scanning your configuration.', 'DiskPart successfully converted the selected disk to MBR format.',
      'DiskPart succeeded in creating the specified partition.', '  100 percent completed\r\n\r\nDiskPart successfully formatted the volume.',
      'DiskPart marked the current partition as active.', 'DiskPart successfully assigned the drive letter or mount point.',
      'The disk you specified is not valid.', 'Leaving DiskPart...']) {
      assert.ok(result.stdout.includes(answer), `${answer}\n${result.stdout}`);
    }
    assert.deepEqual(machine.records('diskpart').slice(-commands.length), commands);

    const description = machine.description();
    assert.equal(description['disk.1'].partitions, '1,2');
    assert.deepEqual(
      [description['disk.1.partition.1'].fileSystem, description['disk.1.partition.1'].size, description['disk.1.partition.1'].active,
        description['disk.1.partition.1'].letter],
      ['FAT32', String(200 * 1048576), '1', '']);
    assert.deepEqual([description['disk.1.partition.2'].fileSystem, description['disk.1.partition.2'].letter], ['NTFS', 'S']);
    assert.equal(Number(description['disk.1.partition.2'].size), 30752636928 - 1048576 - 200 * 1048576);
    // clean took R away and emptied the old partition; S leads to the new one.
    assert.equal(linkTarget('R'), undefined);
    assert.equal(existsSync(join(machine.partitionFolder(1, 1), 'old.txt')), false);
    assert.equal(linkTarget('S'), machine.partitionFolder(1, 2));
  });

  test('a diskpart scenario: a failing command answers with its error, a silent one answers nothing more', async () => {
    machine.setScenario({ diskpart: { fail: 'clean', silent: 'format fs=ntfs' } });
    const result = await run('diskpart.exe', [], ['select disk 1', 'clean', 'format fs=ntfs quick']);
    assert.match(result.stdout, /DiskPart has encountered an error: The media is write protected\./);
    assert.doesNotMatch(result.stdout, /successfully formatted/);
    assert.match(result.stdout, /write protected\.\r\nSee the System Event Log for more information\.\r\n\r\nDISKPART> $/);
    machine.setScenario({});
  });

  test('bcdedit makes the store it is told to, and answers created entries with their identifier', async () => {
    const store = join(machine.partitionFolder(1, 1), 'BCD');
    const bcdedit = (...args) => run('bcdedit.exe', args);
    assert.equal((await bcdedit('/store', windowsPath(store), '/set', '{bootmgr}', 'timeout', '30')).code, 1);
    const created = await bcdedit('/createstore', windowsPath(store));
    assert.equal(created.stdout, 'The operation completed successfully.\r\n');
    const entry = await bcdedit('/store', windowsPath(store), '/create', '/application', 'osloader', '/d', 'Windows Boot Load');
    assert.match(entry.stdout, /^The entry \{[0-9a-f-]{36}\} was successfully created\.\r\n$/);
    assert.match(readFileSync(store, 'latin1'), /^velmora simulated BCD store\r\ncreate \{/);
    assert.equal(machine.records('bcdedit').length, 3);
  });

  test('DISM answers error 3 once, then applies the recorded tree and leaves a file in its scratch folder', async () => {
    // The double beside a copy of the recorded images, as in a program's folder.
    cpSync(join(tools(), 'dism.exe'), join(machine.folder, 'tools', 'dism.exe'));
    cpSync(join(process.env.VELMORA_IMAGE_LAYOUT, 'wimlib-scenarios'), join(machine.folder, 'wimlib-scenarios'), { recursive: true });
    machine.setScenario({ dism: { errors: '3', frames: '4' } });
    const image = windowsPath(join(process.env.VELMORA_IMAGE_FIXTURE, 'wintogo.wim'));
    const target = machine.partitionFolder(1, 3);
    const scratch = machine.partitionFolder(1, 4);
    const dism = () => runWine(join(machine.folder, 'tools', 'dism.exe'),
      ['/Apply-Image', `/ImageFile:${image}`, '/index:1', `/ApplyDir:${windowsPath(target)}\\`, `/ScratchDir:${windowsPath(scratch)}\\`],
      { env: env(), cwd: machine.folder });
    const failed = await dism();
    assert.equal(failed.code, 3);
    assert.match(failed.stdout, /\r\nError: 3\r\n\r\nThe system cannot find the path specified\.\r\n/);
    assert.equal(existsSync(join(target, 'Windows')), false);
    const applied = await dism();
    assert.equal(applied.code, 0, applied.stdout);
    assert.match(applied.stdout, /^\r\nDeployment Image Servicing and Management tool\r\nVersion: [\d.]+\r\n\r\nApplying image\r\n/);
    // 58 places: '=' up to the percentage, the figure ending at the 32nd.
    assert.ok(applied.stdout.includes(`\r[${'='.repeat(14)}${' '.repeat(13)}25.0%${' '.repeat(26)}] `), applied.stdout);
    assert.ok(applied.stdout.endsWith('\r[==========================100.0%==========================]\r\nThe operation completed successfully.\r\n'));
    assert.equal(readFileSync(join(target, 'Windows', 'edition.txt'), 'latin1'), 'Professional\n');
    assert.equal(readdirSync(scratch).filter((name) => name.endsWith('.tmp')).length, 2);
    assert.equal(machine.records('dism').length, 2);
  });
});
