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
import { copyFileSync, cpSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { launchBrowser } from './harness.mjs';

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
  static async start(configIni) {
    const folder = mkdtempSync(join(tmpdir(), 'velmora-page-'));
    for (const file of ['Velmora.exe', 'VelmoraEngine.dll']) copyFileSync(join(programDir, file), join(folder, file));
    if (!noImages) {
      for (const item of readdirSync(imageLayout)) cpSync(join(imageLayout, item), join(folder, item), { recursive: true });
    }
    writeFileSync(join(folder, 'config.ini'), configIni);
    const child = spawn(wineExec, ['Velmora.exe', '--no-view'], {
      cwd: folder, detached: true, stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, VELMORA_WINE_TIMEOUT: '600' },
    });
    const program = new RunningProgram(folder, child);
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
      child.on('exit', (code) => fail(new Error('Velmora.exe ended with ' + code + ' before printing its address')));
    });
    return program;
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
    // Wine has no USB disks: the first refresh sends 0.
    assert.equal(await page.locator('#usb-disk option').count(), 0);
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
