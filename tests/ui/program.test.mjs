// The page as the real program serves it: Velmora.exe --no-view under Wine,
// its engine and bridge, opened in headless Chromium.
//   VELMORA_PROGRAM_DIR   the folder holding Velmora.exe and VelmoraEngine.dll
//   VELMORA_VERSION       the version the program's resource carries
//   VELMORA_IMAGE_LAYOUT  the tools the image worker runs (Console.exe and
//                         7z.dll, the wimlib-imagex.exe double and its
//                         scenarios), copied beside the program
//   VELMORA_IMAGE_FIXTURE the images to choose (tests/tools/make-image-fixtures)
// Each run copies the program into a temporary folder of its own, which is
// also its current directory (config.ini, log\).
//
// Run it with node itself (not node --test): when the engine serves the
// page's .tis scripts with a type a browser will not run, the page cannot
// start at all, and the file exits with 77, which ctest reports as skipped
// with the reason.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { copyFileSync, cpSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { kingston, kingstonLabel, launchBrowser, sandisk, sandiskLabel, twoImages, wimPath } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const wineExec = resolve(here, '..', '..', 'scripts', 'wine-exec');
const programDir = process.env.VELMORA_PROGRAM_DIR;
if (!programDir) throw new Error('VELMORA_PROGRAM_DIR must name the folder of Velmora.exe');
const imageLayout = process.env.VELMORA_IMAGE_LAYOUT;
const imageFixture = process.env.VELMORA_IMAGE_FIXTURE;
const noImages = imageLayout && imageFixture ? false : 'VELMORA_IMAGE_LAYOUT and VELMORA_IMAGE_FIXTURE are not set';

// A Linux path as the program under Wine sees it.
const windowsPath = (path) => 'Z:' + path.replaceAll('/', '\\');

// A copy of the program started with --no-view in a folder of its own.
class RunningProgram {
  // `without` names tools of the image layout to leave out.
  static async start(configIni, switches = [], without = []) {
    const folder = mkdtempSync(join(tmpdir(), 'velmora-page-'));
    // --test-hooks exists only in the test build of the program.
    const program = switches.includes('--test-hooks') ? 'VelmoraSimulated.exe' : 'Velmora.exe';
    for (const file of [program, 'VelmoraEngine.dll']) copyFileSync(join(programDir, file), join(folder, file));
    if (!noImages) {
      for (const item of readdirSync(imageLayout)) {
        if (!without.includes(item)) cpSync(join(imageLayout, item), join(folder, item), { recursive: true });
      }
    }
    writeFileSync(join(folder, 'config.ini'), configIni);
    const child = spawn(wineExec, [program, '--no-view', ...switches], {
      cwd: folder, detached: true, stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, VELMORA_WINE_TIMEOUT: '600' },
    });
    const running = new RunningProgram(folder, child);
    running.url = await new Promise((done, fail) => {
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
      child.on('exit', (code) => fail(new Error(program + ' ended with ' + code + ' before printing its address')));
    });
    return running;
  }

  constructor(folder, child) {
    this.folder = folder;
    this.child = child;
  }

  setting(section, key) {
    const text = readFileSync(join(this.folder, 'config.ini'), 'latin1');
    let inSection = false;
    for (const line of text.split(/\r?\n/)) {
      const header = /^\s*\[(.*)\]\s*$/.exec(line);
      if (header) inSection = header[1].toUpperCase() === section;
      const entry = /^\s*([^=]+?)\s*=\s*(.*?)\s*$/.exec(line);
      if (inSection && entry && entry[1].toUpperCase() === key) return entry[2];
    }
    return undefined;
  }

  // The program log (log\ZerEdOvarud.log in its folder).
  log() {
    try {
      return readFileSync(join(this.folder, 'log', 'ZerEdOvarud.log'), 'utf8');
    } catch {
      return '';
    }
  }

  // Resolves with the log once it holds `text`; the program writes it from
  // another process, so this polls the file for up to 30 s.
  async waitForLog(text) {
    for (let tries = 0; tries < 300; tries += 1) {
      const log = this.log();
      if (log.includes(text)) return log;
      await new Promise((done) => setTimeout(done, 100));
    }
    throw new Error(`the program log never showed "${text}":\n${this.log()}`);
  }

  // Sends a notification to the page as the program's workers do, through
  // the test hook of --test-hooks; resolves once the page ran it.
  async notify(name, ...args) {
    const response = await fetch(new URL('~engine/test/notify', this.url), {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ name, args }),
    });
    const answer = await response.json();
    if (response.status !== 200 || answer.outcome !== 'ran') throw new Error(`${name}: ${response.status} ${JSON.stringify(answer)}`);
    return answer.result;
  }

  async stop() {
    if (this.child.exitCode === null) {
      const ended = new Promise((done) => this.child.once('exit', done));
      process.kill(-this.child.pid, 'SIGTERM');
      await ended;
    }
    rmSync(this.folder, { recursive: true, force: true });
  }
}

const SKIPPED = 77;

// The content type the program serves a page file with.
async function contentType(url, item) {
  const response = await fetch(new URL(item, url));
  await response.arrayBuffer();
  return response.headers.get('content-type') || '';
}

// Before any test: can the page's scripts run at all when this program
// serves them?
{
  const program = await RunningProgram.start('[SETTING]\r\nLANG=en\r\n');
  let type;
  try {
    type = await contentType(program.url, 'tis/lang.tis');
  } finally {
    await program.stop();
  }
  if (!/^(text|application)\/javascript\b/.test(type)) {
    console.log(`# SKIP: the engine serves tis/lang.tis as "${type}"; a browser runs no script of that type`);
    process.exit(SKIPPED);
  }
}

describe('the page served by Velmora.exe', () => {
  let browser;
  let program;
  let page;

  before(async () => {
    program = await RunningProgram.start('[SETTING]\r\nLANG=de\r\n');
    browser = await launchBrowser();
    page = await browser.newPage({ viewport: { width: 780, height: 620 } });
    page.errors = [];
    page.on('pageerror', (error) => page.errors.push(String(error)));
    await page.goto(program.url);
    await page.waitForSelector('body[data-started="true"]', { state: 'attached', timeout: 60000 });
  });

  after(async () => {
    await browser?.close();
    await program?.stop();
  });

  test('starts in the language of config.ini, with the facts of this system', async () => {
    assert.equal(await page.textContent('#start'), 'Starten');
    assert.equal(await page.textContent('#mode-tab-2'), 'Windows-ISO-Abbild verwenden');
    const version = await page.textContent('#os-version');
    assert.match(version, /^Windows-\d+$/);
    // Wine's disks carry no recovery image: the PE must come from a download.
    assert.equal(await page.isDisabled('input[value="computer"]'), true);
    assert.equal(await page.isChecked('input[value="downPe"]'), true);
    assert.equal(await page.isDisabled('#mode-tab-1'), Number(version.slice('Windows-'.length)) < 8);
  });

  test('Start without a USB disk says so', async () => {
    // Wine has no USB disks: the first refresh sends 0, and the box says so.
    assert.equal(await page.locator('#usb-disk option:not(.placeholder)').count(), 0);
    assert.equal(await page.textContent('#usb-disk option:checked'), 'Kein USB-Laufwerk gefunden — bitte eines anschließen');
    await page.click('#start');
    await page.waitForSelector('#msgbox[open]');
    assert.equal(await page.textContent('#msgbox .msgbox-text'), 'Wählen Sie Ihr USB-Laufwerk aus!');
    await page.click('#msgbox .msgbox-buttons button');
    await page.waitForSelector('#msgbox:not([open])', { state: 'attached' });
  });

  test('the about box shows the program\'s version', async () => {
    await page.click('#menu-about');
    const expected = process.env.VELMORA_VERSION || /^\d+(\.\d+){3}$/;
    await page.waitForFunction(() => document.getElementById('about-version')?.textContent !== '');
    const shown = await page.textContent('#about-version');
    if (typeof expected === 'string') assert.equal(shown, expected);
    else assert.match(shown, expected);
    await page.keyboard.press('Escape');
  });

  // Chooses an image by its path and waits until the worker has answered:
  // resolves with whether the overlay showed, and the editions listed.
  async function chooseImage(fixtureName) {
    await page.click('#mode-tab-2');
    await page.fill('#image-path', windowsPath(join(imageFixture, fixtureName)));
    await page.press('#image-path', 'Enter');
    const overlay = await page.isVisible('#overlay');
    await page.waitForSelector('#overlay', { state: 'hidden', timeout: 120000 });
    return {
      overlay,
      editions: await page.$$eval('#editions label.edition', (labels) => labels.map((label) => ({
        text: label.querySelector('.edition-name').textContent,
        size: label.querySelector('.edition-size').textContent,
        value: label.querySelector('input').value,
      }))),
    };
  }

  test('a WIM image: the overlay, then its editions with their sizes', { skip: noImages }, async () => {
    const shown = await chooseImage('win10.wim');
    assert.equal(shown.overlay, true);
    assert.deepEqual(shown.editions.map((e) => [e.text, e.value]), [['Windows 10 Pro', '1'], ['Windows 10 Home edition', '2']]);
    for (const edition of shown.editions) assert.match(edition.size, /^\d+\.\d\d(B|KB|MB)$/);
  });

  test('an ISO image: its install.wim extracted by 7-Zip, then the editions', { skip: noImages }, async () => {
    const shown = await chooseImage('wim.iso');
    assert.deepEqual(shown.editions.map((e) => e.text), ['Windows 10 Pro', 'Windows 10 Home edition']);
    assert.equal(await page.isDisabled('#usb-disk'), false);
  });

  test('an ISO without an install image: the failure and its code', { skip: noImages }, async () => {
    const shown = await chooseImage('none.iso');
    assert.deepEqual(shown.editions, []);
    await page.waitForSelector('#msgbox[open]');
    assert.match(await page.textContent('#msgbox .msgbox-text'), /^Installationsdatei nicht gefunden\. Fehlercode: \d+$/);
    await page.click('#msgbox .msgbox-buttons button');
    await page.waitForSelector('#msgbox:not([open])', { state: 'attached' });
  });

  test('the language menu re-translates the page and keeps the choice in config.ini', async () => {
    await page.click('#menu-language');
    await page.click('#language-list [data-lang="fr"]');
    assert.equal(await page.textContent('#start'), 'Démarrer');
    assert.equal(await page.textContent('#menu-log'), 'Journal');
    for (let tries = 0; tries < 50 && program.setting('SETTING', 'LANG') !== 'fr'; tries += 1) {
      await new Promise((done) => setTimeout(done, 100));
    }
    assert.equal(program.setting('SETTING', 'LANG'), 'fr');
    assert.deepEqual(page.errors, []);
  });
});

test('without wimlib-imagex.exe beside it the program logs so, and choosing an image says what is missing',
  { skip: noImages }, async () => {
    const program = await RunningProgram.start('[SETTING]\r\nLANG=en\r\n', [], ['wimlib-imagex.exe']);
    const browser = await launchBrowser();
    try {
      assert.match(await program.waitForLog('program tools:'), /program tools: wimlib-imagex\.exe missing \(the edition list and the image apply\), Console\.exe present/);
      const page = await browser.newPage({ viewport: { width: 780, height: 620 } });
      await page.goto(program.url);
      await page.waitForSelector('body[data-started="true"]', { state: 'attached', timeout: 60000 });
      await page.click('#mode-tab-2');
      await page.fill('#image-path', windowsPath(join(imageFixture, 'win10.wim')));
      await page.press('#image-path', 'Enter');
      await page.waitForSelector('#msgbox[open]');
      assert.equal(await page.textContent('#msgbox .msgbox-text'),
        'Missing beside Velmora.exe: wimlib-imagex.exe\nWithout it the editions of an image cannot be listed. README.txt says where to get it.');
      await program.waitForLog('page: missing beside the program: wimlib-imagex.exe');
      assert.equal(await page.$$eval('#editions label.edition', (labels) => labels.length), 0);
    } finally {
      await browser.close();
      await program.stop();
    }
  });

// A PE package server that answers at once and then trickles its bytes, so
// that a download stays in progress until it is stopped.
async function startTrickleServer() {
  const server = createServer((request, response) => {
    server.requests.push(request.url);
    response.writeHead(200, { 'Content-Type': 'application/zip', 'Content-Length': String(1 << 30) });
    const timer = setInterval(() => response.write(Buffer.alloc(64)), 100);
    response.on('close', () => {
      clearInterval(timer);
      server.closed += 1;
    });
  });
  server.requests = [];
  server.closed = 0;
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  server.url = `http://127.0.0.1:${server.address().port}/pe/winpe.zip`;
  return server;
}

// What the workers of this machine cannot produce (USB disks, the jobs'
// progress and results), sent through the test hook of --test-hooks. The
// one case left to the fake bridge's tests (page.test.mjs): an OS version
// below 8, as Wine always reports Windows 10.
describe('the page served by the test build with --test-hooks', () => {
  let browser;
  let program;
  let page;
  let packages;

  const disks = () => page.evaluate(() => {
    const select = document.getElementById('usb-disk');
    const listed = [...select.options].filter((o) => !o.classList.contains('placeholder'));
    return {
      labels: listed.map((o) => o.textContent),
      values: listed.map((o) => o.value),
      selected: listed.indexOf(select.selectedOptions[0]),
    };
  });
  const boxText = () => page.textContent('#msgbox[open] .msgbox-text');
  const waitForBox = async () => {
    await page.waitForSelector('#msgbox[open]');
    return boxText();
  };
  const press = async (label) => {
    await page.locator('#msgbox .msgbox-buttons button', { hasText: label }).click();
  };
  const waitForNoBox = () => page.waitForSelector('#msgbox:not([open])', { state: 'attached' });
  const controls = () => page.evaluate(() => ({
    start: !document.getElementById('start').disabled,
    stop: !document.getElementById('stop').disabled,
    options: !document.getElementById('usb-disk').disabled,
  }));
  const progress = () => page.evaluate(() => ({
    value: document.getElementById('progress').value,
    text: document.getElementById('percent').textContent,
  }));
  const count = (text, part) => text.split(part).length - 1;

  // Two disks, an image with editions, the Kingston disk and the second
  // edition chosen; Start and Yes. Resolves with the stand-in's log line.
  let jobs = 0;
  async function startJob() {
    await program.notify('RefreshUDiskInfo', [sandisk, kingston]);
    await page.selectOption('#usb-disk', '3');
    await page.click('#mode-tab-2');
    await program.notify('InstallFileInfo', twoImages);
    await page.check('#editions input[value="2"][data-path$="install.wim"]');
    await page.click('#start');
    assert.equal(await waitForBox(), 'This operation will format the USB drive!');
    await press('Yes');
    jobs += 1;
    // Position 2 goes to the program as 1 (position - 1), with disk 3.
    const line = `test hook: MakeWinToGo [${wimPath}, 1, 3, 0]\n`;
    for (let tries = 0; tries < 300 && count(program.log(), line) < jobs; tries += 1) {
      await new Promise((done) => setTimeout(done, 100));
    }
    assert.equal(count(program.log(), line), jobs, program.log());
    assert.deepEqual(await controls(), { start: false, stop: true, options: false });
  }

  before(async () => {
    packages = await startTrickleServer();
    program = await RunningProgram.start(
      `[SETTING]\r\nLANG=en\r\n[DOWNLOAD]\r\nPE64_URL=${packages.url}\r\nPE86_URL=${packages.url}\r\n`, ['--test-hooks']);
    browser = await launchBrowser();
    page = await browser.newPage({ viewport: { width: 780, height: 620 } });
    page.errors = [];
    page.on('pageerror', (error) => page.errors.push(String(error)));
    // Page timers run on Playwright's clock; time flows until a test pauses it.
    await page.clock.install();
    await page.goto(program.url);
    await page.waitForSelector('body[data-started="true"]', { state: 'attached', timeout: 60000 });
  });

  after(async () => {
    await browser?.close();
    await program?.stop();
    await new Promise((done) => (packages ? packages.close(done) : done()));
  });

  test('the program says in its log that the test hooks are on', async () => {
    assert.match(await program.waitForLog('test hooks are on'), /test hooks are on \(--test-hooks\)/);
  });

  test('the USB drop-down: the entries, the choice kept, a dropped choice, an empty list', async () => {
    await program.notify('RefreshUDiskInfo', [sandisk, kingston]);
    assert.deepEqual(await disks(), { labels: [sandiskLabel, kingstonLabel], values: ['2', '3'], selected: 0 });

    await page.selectOption('#usb-disk', '3');
    const newcomer = ['Samsung BAR', '64023257088', ['H:\\'], 4];
    await program.notify('RefreshUDiskInfo', [newcomer, sandisk, kingston]);
    assert.deepEqual(await disks(), {
      labels: ['H: Samsung BAR (59.63GB)', sandiskLabel, kingstonLabel], values: ['4', '2', '3'], selected: 2,
    });
    await program.notify('RefreshUDiskInfo', [newcomer, sandisk]);
    assert.equal((await disks()).selected, 0);

    await program.notify('RefreshUDiskInfo', 0);
    assert.deepEqual(await disks(), { labels: [], values: [], selected: -1 });
  });

  for (const [name, images, message] of [
    ['no editions listed', null, ' Please add iso image file.'],
    ['no edition chosen', twoImages, 'Please select system.'],
  ]) {
    test(`Start with a disk and ${name} is refused`, async () => {
      await program.notify('RefreshUDiskInfo', [sandisk]);
      await page.click('#mode-tab-2');
      if (images) await program.notify('InstallFileInfo', images);
      await page.click('#start');
      assert.equal(await waitForBox(), message);
      await press('OK');
      await waitForNoBox();
      assert.deepEqual(await controls(), { start: true, stop: false, options: true });
      assert.doesNotMatch(program.log(), /test hook: Make/);
    });
  }

  test('Start with a disk and an edition: the warning names the chosen disk; No starts nothing', async () => {
    await program.notify('RefreshUDiskInfo', [sandisk, kingston]);
    await page.selectOption('#usb-disk', '3');
    await program.notify('InstallFileInfo', twoImages);
    await page.check('#editions input[value="2"][data-path$="install.wim"]');
    await page.click('#start');
    await waitForBox();
    assert.equal(await page.textContent('#msgbox[open] .msgbox-detail'), kingstonLabel);
    await press('No');
    await waitForNoBox();
    assert.doesNotMatch(program.log(), /test hook: MakeWinToGo/);
    assert.deepEqual(await controls(), { start: true, stop: false, options: true });
  });

  for (const [code, text] of [
    [0, 'Successfully create the portable system.'],
    [1, 'The current running task has been stopped'],
    [4, 'Failed to create the portable system. Error code: 4'],
  ]) {
    test(`a job's progress and its end with code ${code}`, async () => {
      await startJob();
      await program.notify('MakeWinToGoProce', 2, 45);
      assert.deepEqual(await progress(), { value: 45, text: '45%' });
      await program.notify('MakeWinToGoFinish', code);
      assert.equal(await waitForBox(), text);
      assert.deepEqual(await progress(), { value: 0, text: '0%' });
      await press('OK');
      await waitForNoBox();
      assert.deepEqual(await controls(), { start: true, stop: false, options: true });
    });
  }

  test('the job in words: its step, its figures and its summary reach the page through the program', async () => {
    const status = () => page.evaluate(() => [
      document.getElementById('job-step').textContent, document.getElementById('job-rate').textContent]);
    await startJob();
    await program.notify('JobStep', 'apply', 'Windows 10 Pro für Workstations');
    await program.notify('JobRate', '3435973837', '8098349056', '26214400', 178);
    assert.deepEqual(await status(), [
      'Applying the image: Windows 10 Pro für Workstations', '3.20GB of 7.54GB · 25.00MB/s · about 2 min 58 s left']);
    await program.notify('JobSummary', 1450, '8098349056', '5583457');
    await program.notify('MakeWinToGoFinish', 0);
    assert.equal(await waitForBox(), 'Successfully create the portable system.');
    assert.equal(await page.textContent('#msgbox[open] .msgbox-detail'),
      'Finished in 24 min\n7.54GB written at 5.32MB/s on average');
    await press('OK');
    await waitForNoBox();
    assert.deepEqual(await status(), ['Finished in 24 min', '7.54GB written at 5.32MB/s on average']);
  });

  test('shutdown when finished: the countdown ends in PowerOperate(1), which the stand-in only logs', async () => {
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    try {
      await startJob();
      await page.check('#shutdown');
      await program.notify('MakeWinToGoFinish', 0);
      const text = (n) => `When the portable system is created successfully, the computer will automatically shut down after ${n} seconds. `;
      assert.equal(await waitForBox(), text(10));
      await page.clock.runFor(1000);
      assert.equal(await boxText(), text(9));
      await page.clock.runFor(8000);
      assert.equal(await boxText(), text(1));
      assert.doesNotMatch(program.log(), /test hook: PowerOperate/);
      await page.clock.runFor(1000);
      await waitForNoBox();
      assert.match(await program.waitForLog('test hook: PowerOperate [1]\n'), /test hook: PowerOperate \[1\]\n/);
    } finally {
      await page.uncheck('#shutdown');
      await page.clock.resume();
    }
  });

  test('Stop during a real download calls Stop("download"): the download ends and the page is idle again', async () => {
    await page.click('#mode-tab-1');
    await page.fill('#pe-path', 'D:\\old.wim');
    await page.click('#download');
    // DownloadFile went to the address of config.ini, which keeps trickling.
    for (let tries = 0; tries < 300 && packages.requests.length === 0; tries += 1) {
      await new Promise((done) => setTimeout(done, 100));
    }
    assert.deepEqual(packages.requests, ['/pe/winpe.zip']);
    assert.deepEqual(await controls(), { start: false, stop: true, options: false });

    await page.click('#stop');
    assert.equal(await waitForBox(), 'The software is on use. Are you sure you want to stop running?');
    await press('Yes');
    // Only the program's download worker ends it: StopCurrentOption.
    await page.waitForFunction(
      () => document.querySelector('#msgbox[open] .msgbox-text')?.textContent === 'The current running task has been stopped',
      null, { timeout: 60000 });
    for (let tries = 0; tries < 100 && packages.closed === 0; tries += 1) {
      await new Promise((done) => setTimeout(done, 100));
    }
    assert.equal(packages.closed, 1, 'the program dropped the connection');
    await press('OK');
    await waitForNoBox();
    assert.deepEqual(await controls(), { start: true, stop: false, options: true });
    assert.equal(await page.inputValue('#pe-path'), 'D:\\old.wim');
    assert.equal(packages.requests.length, 1, 'a stopped download is not tried again');
    assert.deepEqual(page.errors, []);
  });
});
