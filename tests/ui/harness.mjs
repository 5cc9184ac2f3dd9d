// What the page tests share: the browser, a page opened against the fake
// bridge with scripted native answers, and small readers of the page.
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

// playwright-core comes from the folder scripts/npm-packages fills (outside
// the work tree); the script is quick when the packages are there.
const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const nodeModules = execFileSync(join(root, 'scripts', 'npm-packages'), { encoding: 'utf8' }).trim().split('\n').pop();
const { chromium } = createRequire(join(nodeModules, '..', 'package.json'))('playwright-core');

export const chromiumPath = process.env.VELMORA_CHROMIUM || '/usr/bin/chromium';

export function launchBrowser() {
  // Playwright gives the browser a new, empty profile folder of its own.
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
}

// The native answers of an ordinary 64-bit Windows 10 machine with a
// recovery image, in the bridge's JSON form.
export const ordinaryMachine = Object.freeze({
  GetLang: 'en',
  SetLang: 0,
  GetOsVersion: 10,
  Is64BitOS: true,
  GetMachineInfo: ['alice', 'DESK-7', 'WORKGROUP'],
  GetRecoveryPE: 'C:\\Recovery\\WindowsRE\\Winre.wim',
  GetProductVersion: '0.1.0.0',
  GetProgramFolder: 'C:\\Program Files\\Velmora',
  GetPeDownloadUrl: 'https://files.intranet.lan/pe/winpex64.zip',
  GetInstallName: 0,
  MakeWinToGo: 0,
  MakePE: 0,
  CheckPEAutoRun: 0,
  DownloadFile: 0,
  Stop: 0,
  PowerOperate: 0,
  OpenLogFilePath: 0,
  OpenFolder: 0,
  WriteHtmlLog: 0,
  CloseView: 0,
});

// Two USB disks as RefreshUDiskInfo sends them: [model, bytes, mount paths, number].
export const sandisk = ['SanDisk Ultra', '30752636928', ['E:\\'], 2];
export const kingston = ['Kingston DataTraveler', '16008609792', null, 3];
export const sandiskLabel = 'E: SanDisk Ultra (28.64GB)';
export const kingstonLabel = 'Kingston DataTraveler (14.91GB)';

export const wimPath = 'c:\\users\\alice\\appdata\\local\\temp\\zidtempdir\\sources\\install.wim';
export const esdPath = 'c:\\users\\alice\\appdata\\local\\temp\\zidtempdir\\sources\\install.esd';
// InstallFileInfo's list: [image path, [[index, name, description, bytes], ...]].
export const twoImages = [
  [wimPath, [
    [1, 'Windows 10 Home', ' Windows 10 Home', '15326042542'],
    [4, 'Windows 10 Pro', ' Windows 10 Pro', '15587021541'],
  ]],
  [esdPath, [[6, 'Windows 10 Education', '', '1048576']]],
];

// Opens the page with the machine's answers (overridden by `answers`; an
// answer of undefined removes the operation). Resolves once the page's own
// start-up calls are done, unless `waitForStart` is false.
export async function openPage(browser, url, { answers = {}, clock = false, waitForStart = true, scale = 1 } = {}) {
  const context = await browser.newContext({ viewport: { width: 780, height: 620 }, deviceScaleFactor: scale });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  const scripted = { ...ordinaryMachine, ...answers };
  for (const [name, value] of Object.entries(scripted)) if (value === undefined) delete scripted[name];
  await page.addInitScript((given) => { window.__velmoraAnswers = given; }, scripted);
  if (clock) await page.clock.install();
  await page.goto(url);
  if (waitForStart) await page.waitForSelector('body[data-started="true"]', { state: 'attached' });
  return new PageUnderTest(page, context, errors);
}

export class PageUnderTest {
  constructor(page, context, errors) {
    this.page = page;
    this.context = context;
    this.errors = errors;
  }

  close() {
    return this.context.close();
  }

  // The native calls made so far, optionally of one name: [{name, args}].
  calls(name) {
    return this.page.evaluate((only) => window.__bridge.calls.filter((c) => !only || c.name === only), name);
  }

  // Sends a notification as the program does; args in the bridge's JSON form.
  async notify(name, ...args) {
    const answer = await this.page.evaluate(([n, a]) => window.__bridge.notify(n, a), [name, args]);
    if (answer.status !== 'ran') throw new Error(`${name}: ${JSON.stringify(answer)}`);
    return answer;
  }

  bridge(method, ...args) {
    return this.page.evaluate(([m, a]) => window.__bridge[m](...a), [method, args]);
  }

  // The open message box {text, buttons, msgId}, or null; a detail line
  // follows the text after an empty line.
  box() {
    return this.page.evaluate(() => {
      const dialog = document.getElementById('msgbox');
      if (!dialog.open) return null;
      const detail = dialog.querySelector('.msgbox-detail');
      return {
        text: dialog.querySelector('.msgbox-text').textContent + (detail.hidden ? '' : '\n\n' + detail.textContent),
        buttons: [...dialog.querySelectorAll('.msgbox-buttons button')].map((b) => b.textContent),
        msgId: dialog.dataset.msgId === undefined ? undefined : Number(dialog.dataset.msgId),
      };
    });
  }

  async waitForBox() {
    await this.page.waitForSelector('#msgbox[open]');
    return this.box();
  }

  async waitForNoBox() {
    await this.page.waitForSelector('#msgbox:not([open])', { state: 'attached' });
  }

  // Presses a button of the open box by its label and waits until the box
  // is closed or shows the next message.
  async press(label) {
    await this.page.locator('#msgbox .msgbox-buttons button', { hasText: label }).click();
  }

  // Start, Stop and whether the options may be used.
  controls() {
    return this.page.evaluate(() => ({
      start: !document.getElementById('start').disabled,
      stop: !document.getElementById('stop').disabled,
      options: !document.getElementById('usb-disk').disabled,
    }));
  }

  progress() {
    return this.page.evaluate(() => ({
      value: document.getElementById('progress').value,
      text: document.getElementById('percent').textContent,
    }));
  }

  overlay() {
    return this.page.evaluate(() => {
      const overlay = document.getElementById('overlay');
      return overlay.hidden ? null : document.getElementById('overlay-text').textContent;
    });
  }

  // The drop-down: its disks and the selected one's index among them (-1
  // when none is); the text the box shows without disks is left out.
  disks() {
    return this.page.evaluate(() => {
      const select = document.getElementById('usb-disk');
      const listed = [...select.options].filter((o) => !o.classList.contains('placeholder'));
      return {
        labels: listed.map((o) => o.textContent),
        values: listed.map((o) => o.value),
        selected: listed.indexOf(select.selectedOptions[0]),
      };
    });
  }

  // What the drop-down shows: the selected entry's text.
  diskBoxText() {
    return this.page.evaluate(() => document.getElementById('usb-disk').selectedOptions[0]?.textContent ?? '');
  }

  // The two texts under the bar: the step (or the summary's time) and the
  // figures (or the summary's amount).
  jobStatus() {
    return this.page.evaluate(() => ({
      step: document.getElementById('job-step').textContent,
      rate: document.getElementById('job-rate').textContent,
    }));
  }

  editions() {
    return this.page.evaluate(() =>
      [...document.querySelectorAll('#editions label.edition')].map((label) => ({
        text: label.querySelector('.edition-name').textContent,
        size: label.querySelector('.edition-size').textContent,
        value: label.querySelector('input').value,
      })));
  }
}
