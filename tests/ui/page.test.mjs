// The page in ui/ in headless Chromium, against the fake bridge: start-up,
// the disk list, the two modes, Start and Stop with their confirmations,
// the notifications, the shutdown countdown, languages and the look.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';

import {
  esdPath, kingston, kingstonLabel, launchBrowser, openPage, sandisk, sandiskLabel, twoImages, wimPath,
} from './harness.mjs';
import { startPageServer, uiFolder } from './page-server.mjs';

let server;
let browser;

before(async () => {
  server = await startPageServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// Runs body with a freshly opened page and closes it; fails on page errors.
async function withPage(options, body) {
  const page = await openPage(browser, server.url, options);
  try {
    await body(page);
    assert.deepEqual(page.errors.map(String), []);
  } finally {
    await page.close();
  }
}

// The translation tables as the page files define them.
function loadTables() {
  const tables = {};
  const context = vm.createContext({ Lang: { define: (code, table) => { tables[code] = table; } } });
  for (const code of ['en', 'de', 'fr', 'jp', 'zh']) {
    vm.runInContext(readFileSync(join(uiFolder, 'tis', code + '.tis'), 'utf8'), context);
  }
  return tables;
}

const labelText = (page, selector) => page.page.locator(selector).first().textContent();

describe('start-up', () => {
  for (const [lang, start, htmlLang] of [
    ['de', 'Starten', 'de'],
    ['jp', '開始', 'ja'],
    ['zh', 'Start', 'en'], // present, but not linked in the page
    ['xx', 'Start', 'en'],
    [undefined, 'Start', 'en'], // the program has no GetLang
  ]) {
    test(`language from the program's setting: ${lang}`, () => withPage({ answers: { GetLang: lang } }, async (page) => {
      assert.equal(await labelText(page, '#start'), start);
      assert.equal(await page.page.getAttribute('html', 'lang'), htmlLang);
      assert.deepEqual(await page.calls('SetLang'), []);
    }));
  }

  test('the OS line and the user, machine and domain', () => withPage({}, async (page) => {
    assert.equal(await labelText(page, '#os-version'), 'Windows-10');
    assert.equal(await labelText(page, '#user-name'), 'alice');
    assert.equal(await labelText(page, '#machine-name'), 'DESK-7');
    assert.equal(await labelText(page, '#domain-name'), 'WORKGROUP');
    assert.equal(await page.page.isChecked('input[value="computer"]'), true);
  }));

  test('without a recovery PE "computer" is off for good and "downPe" is chosen', () =>
    withPage({ answers: { GetRecoveryPE: null } }, async (page) => {
      const computer = 'input[name="pe"][value="computer"]';
      assert.equal(await page.page.isDisabled(computer), true);
      assert.equal(await page.page.isChecked(computer), false);
      assert.equal(await page.page.isChecked('input[value="downPe"]'), true);
      // A job's start and end re-enable the options, but not this one.
      await page.notify('SetOptionUI', 0, null);
      await page.notify('SetOptionUI', 1, null);
      assert.equal((await page.controls()).options, true);
      assert.equal(await page.page.isDisabled(computer), true);
    }));

  for (const version of [0, 7]) {
    test(`OS version ${version} offers only the image mode`, () =>
      withPage({ answers: { GetOsVersion: version } }, async (page) => {
        assert.equal(await page.page.isDisabled('#mode-tab-1'), true);
        assert.equal(await page.page.getAttribute('#mode-tab-2', 'aria-selected'), 'true');
        assert.equal(await page.page.isVisible('#mode-panel-2'), true);
        await page.page.locator('#mode-tab-1').click({ force: true });
        assert.equal(await page.page.isVisible('#mode-panel-2'), true);
        await page.notify('SetOptionUI', 1, null);
        assert.equal(await page.page.isDisabled('#mode-tab-1'), true);
        assert.equal(await labelText(page, '#system-too-old'), 'The system version is too low to support!');
      }));
  }

  test('OS version 8 keeps both modes, the first one shown', () =>
    withPage({ answers: { GetOsVersion: 8 } }, async (page) => {
      assert.equal(await page.page.isDisabled('#mode-tab-1'), false);
      assert.equal(await page.page.isVisible('#mode-panel-1'), true);
      assert.equal(await page.page.isVisible('#system-too-old'), false);
    }));

  test('notifications that arrive before the start-up calls are answered', () =>
    withPage({ answers: { GetLang: '\u0000hold' }, waitForStart: false }, async (page) => {
      await page.page.waitForFunction(() => window.__bridge.heldCount('GetLang') === 1);
      await page.notify('RefreshUDiskInfo', [sandisk, kingston]);
      await page.notify('FindInstallFileFail', 2);
      // The box waits for the page's language.
      assert.equal(await page.box(), null);
      await page.bridge('release', 'GetLang', 'fr');
      const box = await page.waitForBox();
      assert.equal(box.text, 'Fichier d’installation introuvable. Code d’erreur : 2');
      assert.deepEqual((await page.disks()).labels, [sandiskLabel, kingstonLabel]);
    }));
});

describe('the USB drop-down', () => {
  test('entries show letters, model and size; the value is the disk number', () => withPage({}, async (page) => {
    await page.notify('RefreshUDiskInfo', [sandisk, kingston, ['', '1099511627776', ['F:\\', 'G:\\'], 5]]);
    assert.deepEqual(await page.disks(), {
      labels: [sandiskLabel, kingstonLabel, 'F: G: (1.00TB)'],
      values: ['2', '3', '5'],
      selected: 0,
    });
  }));

  test('a refresh keeps the chosen disk while it is listed, else chooses the first', () => withPage({}, async (page) => {
    await page.notify('RefreshUDiskInfo', [sandisk, kingston]);
    await page.page.selectOption('#usb-disk', '3');
    const newcomer = ['Samsung BAR', '64023257088', ['H:\\'], 4];
    await page.notify('RefreshUDiskInfo', [newcomer, sandisk, kingston]);
    assert.equal((await page.disks()).selected, 2);
    await page.notify('RefreshUDiskInfo', [newcomer, sandisk]);
    assert.equal((await page.disks()).selected, 0);
    // Another disk under the chosen disk's number is not the chosen disk.
    await page.page.selectOption('#usb-disk', '2');
    await page.notify('RefreshUDiskInfo', [newcomer, ['Other stick', '8004304896', null, 2]]);
    assert.equal((await page.disks()).selected, 0);
  }));

  for (const empty of [0, null]) {
    test(`RefreshUDiskInfo(${empty}) empties the list`, () => withPage({}, async (page) => {
      await page.notify('RefreshUDiskInfo', [sandisk]);
      await page.notify('RefreshUDiskInfo', empty);
      assert.deepEqual(await page.disks(), { labels: [], values: [], selected: -1 });
    }));
  }

  test('sizes take the largest unit up to TB', () => withPage({}, async (page) => {
    const cases = [
      ['0', '0.00B'], ['1023', '1023.00B'], ['1024', '1.00KB'], ['524288000', '500.00MB'],
      ['16008609792', '14.91GB'], ['2199023255552', '2.00TB'], ['5629499534213120', '5120.00TB'],
      ['', ''], ['12ab', ''],
    ];
    const seen = await page.page.evaluate((texts) => texts.map((text) => formatSize(text)), cases.map((c) => c[0]));
    assert.deepEqual(seen, cases.map((c) => c[1]));
  }));
});

describe('choosing an image', () => {
  test('a typed path starts the search under the overlay; the editions arrive with sizes', () =>
    withPage({}, async (page) => {
      await page.page.click('#mode-tab-2');
      await page.page.click('#image-browse'); // no file dialog in the program: the field takes the path
      assert.equal(await page.page.evaluate(() => document.activeElement.id), 'image-path');
      await page.page.fill('#image-path', 'D:\\Images\\Win10.iso');
      await page.page.press('#image-path', 'Enter');
      assert.equal(await page.overlay(), 'Decompressing...');
      assert.deepEqual((await page.calls('GetInstallName')).map((c) => c.args), [['D:\\Images\\Win10.iso']]);
      assert.equal((await page.controls()).options, false);

      await page.notify('InstallFileInfo', twoImages);
      assert.equal(await page.overlay(), null);
      assert.equal((await page.controls()).options, true);
      assert.deepEqual(await page.editions(), [
        { text: 'Windows 10 Home', size: '14.27GB', value: '1' },
        { text: 'Windows 10 Pro', size: '14.52GB', value: '2' },
        { text: 'Windows 10 Education', size: '1.00MB', value: '1' },
      ]);
    }));

  test('the file dialog of the program, with the filter', () =>
    withPage({ answers: { SelectFile: 'E:\\sources\\install.wim' } }, async (page) => {
      await page.page.click('#mode-tab-2');
      await page.page.click('#image-browse');
      await page.page.waitForFunction(() => window.__bridge.calls.some((c) => c.name === 'GetInstallName'));
      assert.deepEqual((await page.calls('SelectFile')).map((c) => c.args),
        [['Files (*.iso,*.wim,*.esd)|*.iso;*.wim;*.esd|All Files (*.*)|*.*']]);
      assert.deepEqual((await page.calls('GetInstallName'))[0].args, ['E:\\sources\\install.wim']);
      assert.equal(await page.page.inputValue('#image-path'), 'E:\\sources\\install.wim');
    }));

  test('texts from the program are shown as text, never run as markup', () => withPage({}, async (page) => {
    const evil = '<img src=x onerror="window.__ran = true">';
    await page.page.click('#mode-tab-2');
    await page.notify('InstallFileInfo', [[evil, [[1, 'n', evil, '1']]], [wimPath, [[2, 'n', 'd', '1']]]]);
    await page.notify('FindInstallFileFail', evil);
    await page.waitForBox();
    await page.page.waitForTimeout(100);
    assert.equal(await page.page.evaluate(() => window.__ran), undefined);
    assert.equal(await page.page.locator('#editions img, #msgbox img').count(), 0);
    assert.equal((await page.editions())[0].text, evil);
  }));

  test('a search that fails hides the overlay and says why', () => withPage({}, async (page) => {
    await page.page.click('#mode-tab-2');
    await page.notify('InstallFileInfo', twoImages);
    await page.page.fill('#image-path', 'D:\\broken.iso');
    await page.page.press('#image-path', 'Enter');
    assert.deepEqual(await page.editions(), []);
    await page.notify('FindInstallFileFail', 5);
    assert.equal(await page.overlay(), null);
    assert.equal((await page.controls()).options, true);
    assert.equal((await page.waitForBox()).text, 'Find install file fail. Error code: 5');
  }));
});

describe('tools missing beside the program', () => {
  const cases = [
    ['a WIM without wimlib-imagex.exe', 'E:\\sources\\install.wim', ['wimlib-imagex.exe', 'x86'],
      'Missing beside Velmora.exe: wimlib-imagex.exe\nWithout it the editions of an image cannot be listed. README.txt says where to get it.'],
    ['an ISO without the extractor', 'D:\\Win10.iso', ['Console.exe', '7z.dll'],
      'Missing beside Velmora.exe: Console.exe, 7z.dll\nWithout it the editions of an image cannot be listed. README.txt says where to get it.'],
  ];
  for (const [name, path, missing, message] of cases) {
    test(`choosing ${name} says what is missing and starts nothing`, () =>
      withPage({ answers: { GetMissingTools: missing } }, async (page) => {
        await page.page.click('#mode-tab-2');
        await page.page.fill('#image-path', path);
        await page.page.press('#image-path', 'Enter');
        assert.equal((await page.waitForBox()).text, message);
        assert.equal(await page.overlay(), null);
        assert.deepEqual(await page.calls('GetInstallName'), []);
      }));
  }

  test('a WIM goes ahead when only the ISO tools are missing', () =>
    withPage({ answers: { GetMissingTools: ['Console.exe', '7z.dll', 'x64', 'x86'] } }, async (page) => {
      await page.page.click('#mode-tab-2');
      await page.page.fill('#image-path', 'E:\\sources\\install.wim');
      await page.page.press('#image-path', 'Enter');
      await page.page.waitForFunction(() => window.__bridge.calls.some((c) => c.name === 'GetInstallName'));
    }));

  test('a PE boot disk needs the x64 or the x86 folder', () =>
    withPage({ answers: { GetMissingTools: ['x64', 'x86'] } }, async (page) => {
      await page.notify('RefreshUDiskInfo', [sandisk]);
      await page.page.fill('#pe-path', 'D:\\pe\\boot.wim');
      await page.page.click('#start');
      assert.equal((await page.waitForBox()).text,
        'Missing beside Velmora.exe: x64, x86\nWithout the x64 or x86 folder no PE boot disk can be made. README.txt says where to get it.');
      assert.deepEqual(await page.calls('MakePE'), []);
      assert.equal((await page.controls()).start, true);
    }));
});

describe('Start', () => {
  const refusals = [
    ['no USB disk', {}, [], 'Select your USB flash drive!'],
    ['no editions listed', { mode: 2 }, [sandisk], ' Please add iso image file.'],
    ['no edition chosen', { mode: 2, images: twoImages }, [sandisk], 'Please select system.'],
    ['a downloaded PE without a path', { pe: 'downPe' }, [sandisk], 'Please select an existing PE file or download it now!'],
  ];
  for (const [name, setup, disks, message] of refusals) {
    test(`refused with ${name}`, () => withPage({}, async (page) => {
      await page.notify('RefreshUDiskInfo', disks.length ? disks : 0);
      if (setup.mode === 2) await page.page.click('#mode-tab-2');
      if (setup.images) await page.notify('InstallFileInfo', setup.images);
      if (setup.pe) await page.page.check(`input[value="${setup.pe}"]`);
      await page.page.click('#start');
      assert.deepEqual(await page.waitForBox(), { text: message, buttons: ['OK'], msgId: undefined });
      await page.press('OK');
      await page.waitForNoBox();
      assert.deepEqual(await page.controls(), { start: true, stop: false, options: true });
      assert.deepEqual((await page.calls()).filter((c) => c.name.startsWith('Make')), []);
    }));
  }

  test('the warning names the disk; No leaves it alone, Yes starts the job with position - 1', () =>
    withPage({}, async (page) => {
      await page.notify('RefreshUDiskInfo', [sandisk, kingston]);
      await page.page.selectOption('#usb-disk', '3');
      await page.page.click('#mode-tab-2');
      await page.notify('InstallFileInfo', twoImages);
      await page.page.check('#editions input[value="2"][data-path$="install.wim"]');
      await page.notify('MakeWinToGoProce', 2, 40);

      await page.page.click('#start');
      let box = await page.waitForBox();
      assert.deepEqual(box, {
        text: 'This operation will format the USB drive!\n\n' + kingstonLabel, buttons: ['Yes', 'No'], msgId: 2,
      });
      assert.deepEqual(await page.progress(), { value: 0, text: '0%' });
      await page.press('No');
      await page.waitForNoBox();
      assert.deepEqual(await page.controls(), { start: true, stop: false, options: true });

      await page.page.click('#start');
      box = await page.waitForBox();
      assert.equal(box.msgId, 2);
      await page.press('Yes');
      await page.page.waitForFunction(() => window.__bridge.calls.some((c) => c.name === 'MakeWinToGo'));
      assert.deepEqual((await page.calls('MakeWinToGo')).map((c) => c.args), [[wimPath, 1, 3]]);
      assert.deepEqual(await page.controls(), { start: false, stop: true, options: false });
    }));

  test('an edition of the second image goes with that image\'s path', () => withPage({}, async (page) => {
    await page.notify('RefreshUDiskInfo', [sandisk]);
    await page.page.click('#mode-tab-2');
    await page.notify('InstallFileInfo', twoImages);
    await page.page.check(`#editions input[data-path$="install.esd"]`);
    await page.page.click('#start');
    await page.waitForBox();
    await page.press('Yes');
    await page.page.waitForFunction(() => window.__bridge.calls.some((c) => c.name === 'MakeWinToGo'));
    assert.deepEqual((await page.calls('MakeWinToGo'))[0].args, [esdPath, 0, 2]);
  }));

  for (const [choice, path, msgId] of [
    ['computer', 'C:\\Recovery\\WindowsRE\\Winre.wim', 1],
    ['downPe', 'D:\\pe\\boot.wim', 4],
  ]) {
    test(`a PE from ${choice}`, () => withPage({}, async (page) => {
      await page.notify('RefreshUDiskInfo', [sandisk]);
      if (choice === 'downPe') await page.page.fill('#pe-path', path);
      assert.equal(await page.page.isChecked(`input[value="${choice}"]`), true);
      await page.page.click('#start');
      assert.equal((await page.waitForBox()).msgId, msgId);
      await page.press('Yes');
      await page.page.waitForFunction(() => window.__bridge.calls.some((c) => c.name === 'MakePE'));
      assert.deepEqual((await page.calls('MakePE'))[0].args, [path, 2]);
    }));
  }

  test('no second Start gets through while the call is in flight', () =>
    withPage({ answers: { MakePE: '\u0000hold' } }, async (page) => {
      await page.notify('RefreshUDiskInfo', [sandisk]);
      await page.page.click('#start');
      await page.waitForBox();
      await page.press('Yes');
      await page.page.waitForFunction(() => window.__bridge.heldCount('MakePE') === 1);
      // The job fails at once, before the call has returned.
      await page.notify('MakePeFail', 2);
      await page.press('OK');
      await page.waitForNoBox();
      assert.equal((await page.controls()).start, true);
      await page.page.click('#start');
      await page.page.keyboard.press('Enter');
      assert.equal(await page.box(), null);
      assert.equal((await page.calls('MakePE')).length, 1);

      await page.bridge('release', 'MakePE', 0);
      await page.page.click('#start');
      assert.equal((await page.waitForBox()).msgId, 1);
    }));

  test('a disk that left the list while the warning was open is not touched', () => withPage({}, async (page) => {
    await page.notify('RefreshUDiskInfo', [sandisk, kingston]);
    await page.page.click('#start');
    await page.waitForBox();
    // The SanDisk is pulled and another stick takes its number.
    await page.notify('RefreshUDiskInfo', [['Other stick', '8004304896', null, 2], kingston]);
    await page.press('Yes');
    await page.page.waitForFunction(() => document.querySelector('#msgbox .msgbox-text')?.textContent.startsWith('The USB drive list'));
    assert.deepEqual(await page.calls('MakePE'), []);
    assert.deepEqual(await page.controls(), { start: true, stop: false, options: true });
  }));

  test('a call the program refuses is reported and the page is idle again', () =>
    withPage({ answers: { MakePE: undefined } }, async (page) => {
      await page.notify('RefreshUDiskInfo', [sandisk]);
      await page.page.click('#start');
      await page.waitForBox();
      await page.press('Yes');
      await page.page.waitForFunction(() => document.querySelector('#msgbox .msgbox-text')?.textContent.startsWith('Velmora could not'));
      assert.match((await page.box()).text, /^Velmora could not carry out this request: MakePE\n/);
      assert.deepEqual(await page.controls(), { start: true, stop: false, options: true });
    }));
});

// A page with a job running on the SanDisk.
async function startJob(page) {
  await page.notify('RefreshUDiskInfo', [sandisk]);
  await page.page.click('#start');
  await page.waitForBox();
  await page.press('Yes');
  await page.page.waitForFunction(() => window.__bridge.calls.some((c) => c.name === 'MakePE'));
}

describe('progress and results', () => {
  for (const [code, text] of [
    [0, 'Successfully create the portable system.'],
    [1, 'The current running task has been stopped'],
    [4, 'Failed to create the portable system. Error code: 4'],
  ]) {
    test(`MakeWinToGoFinish(${code})`, () => withPage({}, async (page) => {
      await startJob(page);
      await page.notify('MakeWinToGoProce', 2, 45);
      assert.deepEqual(await page.progress(), { value: 45, text: '45%' });
      await page.notify('MakeWinToGoFinish', code);
      assert.equal((await page.waitForBox()).text, text);
      assert.deepEqual(await page.progress(), { value: 0, text: '0%' });
      await page.press('OK');
      assert.deepEqual(await page.controls(), { start: true, stop: false, options: true });
    }));
  }

  test('MakePeProc takes integers only; 100 ends the job', () => withPage({}, async (page) => {
    await startJob(page);
    await page.notify('MakePeProc', 27);
    await page.notify('MakePeProc', '50');
    await page.notify('MakePeProc', { float: '55.5' });
    assert.deepEqual(await page.progress(), { value: 27, text: '27%' });
    assert.equal((await page.controls()).start, false);
    await page.notify('MakePeProc', 100);
    assert.equal((await page.waitForBox()).text, 'Finished PE Production!');
    assert.deepEqual(await page.controls(), { start: true, stop: false, options: true });
  }));

  for (const [code, text] of [[1, 'The current running task has been stopped'], [5, 'Failed to create PE. Error code: 5']]) {
    test(`MakePeFail(${code})`, () => withPage({}, async (page) => {
      await startJob(page);
      await page.notify('MakePeProc', 50);
      await page.notify('MakePeFail', code);
      assert.equal((await page.waitForBox()).text, text);
      assert.deepEqual(await page.progress(), { value: 0, text: '0%' });
      assert.equal((await page.controls()).start, true);
    }));
  }

  test('GetPartitionWimFinish resets the page when the user has read it', () => withPage({}, async (page) => {
    await page.notify('SetOptionUI', 0, { symbol: 'disabled' });
    await page.notify('MakeWinToGoProce', 1, 30);
    await page.notify('GetPartitionWimFinish', 9);
    await page.notify('GetPartitionWimFinish', 0);
    assert.equal((await page.waitForBox()).text, 'Get Partition Error code: 9');
    assert.equal((await page.controls()).start, false);
    await page.press('OK');
    await page.page.waitForFunction(() => document.querySelector('#msgbox .msgbox-text').textContent.endsWith(' 0'));
    assert.deepEqual(await page.progress(), { value: 0, text: '0%' });
    assert.deepEqual(await page.controls(), { start: true, stop: false, options: true });
  }));
});

describe('the job in words', () => {
  // A running image job as the program reports it.
  async function applying(page) {
    await startJob(page);
    await page.notify('JobStep', 'disk', '');
    await page.notify('MakeWinToGoProce', 1, 1);
    await page.notify('JobStep', 'apply', 'Windows 10 Pro');
  }

  test('the step, then the amount, the rate and the time left once known', () => withPage({}, async (page) => {
    await startJob(page);
    assert.deepEqual(await page.jobStatus(), { step: '', rate: '' });
    await page.notify('JobStep', 'disk', '');
    assert.deepEqual(await page.jobStatus(), { step: 'Preparing the USB disk…', rate: '' });
    await page.notify('JobStep', 'apply', '<b>Windows 10 Pro</b>');
    assert.equal((await page.jobStatus()).step, 'Applying the image: <b>Windows 10 Pro</b>');
    // The first second: no rate yet.
    await page.notify('JobRate', '0', '8098349056', '', -1);
    assert.equal((await page.jobStatus()).rate, '0.00B of 7.54GB');
    await page.notify('JobRate', '3435973837', '8098349056', '26214400', -1);
    assert.equal((await page.jobStatus()).rate, '3.20GB of 7.54GB · 25.00MB/s');
    await page.notify('JobRate', '3435973837', '8098349056', '26214400', 245);
    assert.equal((await page.jobStatus()).rate, '3.20GB of 7.54GB · 25.00MB/s · about 4 min 5 s left');
    // DISM on an image of unknown size: the percent still gives the time left.
    await page.notify('JobRate', '', '', '', 4000);
    assert.equal((await page.jobStatus()).rate, 'about 1 h 7 min left');
    // The language is the page's.
    await page.page.click('#menu-language');
    await page.page.click('#language-list [data-lang="de"]');
    assert.deepEqual(await page.jobStatus(), {
      step: 'Abbild wird aufgespielt: <b>Windows 10 Pro</b>', rate: 'noch etwa 1 Std. 7 Min.',
    });
    await page.notify('JobStep', 'bootfiles', '');
    assert.deepEqual(await page.jobStatus(), { step: 'Startdateien werden geschrieben…', rate: '' });
    await page.notify('JobStep', 'no such step', '');
    await page.notify('JobStep', 'bootstores', 'ignored');
    assert.deepEqual(await page.jobStatus(), { step: 'Startkonfiguration wird erstellt…', rate: '' });
    // The job's end clears them.
    await page.notify('MakeWinToGoFinish', 5);
    assert.deepEqual(await page.jobStatus(), { step: '', rate: '' });
  }));

  test('durations: seconds, minutes and seconds, whole minutes, hours and minutes', () =>
    withPage({}, async (page) => {
      const cases = [[0, '0 s'], [59, '59 s'], [60, '1 min 0 s'], [599, '9 min 59 s'], [600, '10 min'],
        [629, '10 min'], [630, '11 min'], [3569, '59 min'], [3570, '1 h 0 min'], [5400, '1 h 30 min']];
      const seen = await page.page.evaluate((all) => all.map((seconds) => formatDuration(seconds)), cases.map((c) => c[0]));
      assert.deepEqual(seen, cases.map((c) => c[1]));
    }));

  test('the slow-disk warning says how slow and offers to stop; No goes on', () => withPage({}, async (page) => {
    await applying(page);
    await page.notify('JobSlowDisk', '1500000', 5400);
    const box = await page.waitForBox();
    assert.deepEqual(box.buttons, ['Yes', 'No']);
    assert.equal(box.text, 'This USB disk writes slowly (1.43MB/s): applying the image will take about 1 h 30 min ' +
      'more, and Windows will run slowly from it too.\nDo you want to stop now? With No the job goes on.');
    await page.press('No');
    await page.waitForNoBox();
    assert.deepEqual(await page.calls('Stop'), []);
    assert.deepEqual(await page.controls(), { start: false, stop: true, options: false });
  }));

  test('Yes in the slow-disk warning stops the job', () => withPage({}, async (page) => {
    await applying(page);
    await page.notify('JobSlowDisk', '1500000', 5400);
    await page.waitForBox();
    await page.press('Yes');
    await page.page.waitForFunction(() => window.__bridge.calls.some((c) => c.name === 'Stop'));
    assert.deepEqual((await page.calls('Stop')).map((c) => c.args), [['auto_pe_run']]);
  }));

  test('a job without Stop (the automatic run) only hears the warning', () => withPage({}, async (page) => {
    await page.notify('SetOptionUI', 0, { symbol: 'disabled' });
    await page.notify('JobStep', 'apply', '');
    await page.notify('JobSlowDisk', '1500000', 5400);
    const box = await page.waitForBox();
    assert.deepEqual(box.buttons, ['OK']);
    assert.equal(box.text, 'This USB disk writes slowly (1.43MB/s): applying the image will take about 1 h 30 min ' +
      'more, and Windows will run slowly from it too.');
    await page.press('OK');
    await page.waitForNoBox();
    assert.deepEqual(await page.calls('Stop'), []);
  }));

  test('a job that ends while the warning is open takes the warning with it', () => withPage({}, async (page) => {
    await applying(page);
    await page.notify('JobSlowDisk', '', 4000);
    assert.match((await page.waitForBox()).text, /^This USB disk writes slowly: applying the image will take about 1 h 7 min more/);
    await page.notify('MakeWinToGoFinish', 5);
    await page.page.waitForFunction(() => document.querySelector('#msgbox .msgbox-text')?.textContent.startsWith('Failed'));
    await page.press('OK');
    await page.waitForNoBox();
    assert.deepEqual(await page.calls('Stop'), []);
    // A warning without a job to stop is not shown.
    await page.notify('JobSlowDisk', '1500000', 5400);
    assert.equal(await page.box(), null);
  }));

  test('the summary beside the result, kept under the bar until the next job', () => withPage({}, async (page) => {
    await applying(page);
    await page.notify('JobStep', 'bootstores', '');
    await page.notify('JobSummary', 1450, '8098349056', '5583457');
    await page.notify('MakeWinToGoFinish', 0);
    const box = await page.waitForBox();
    assert.equal(box.text, 'Successfully create the portable system.\n\n' +
      'Finished in 24 min\n7.54GB written at 5.32MB/s on average');
    assert.equal(await page.page.getAttribute('#msgbox .msgbox-detail', 'class'), 'msgbox-detail info');
    await page.press('OK');
    assert.deepEqual(await page.jobStatus(), { step: 'Finished in 24 min', rate: '7.54GB written at 5.32MB/s on average' });
    await page.page.click('#menu-language');
    await page.page.click('#language-list [data-lang="jp"]');
    assert.deepEqual(await page.jobStatus(), { step: '24分で完了しました', rate: '7.54GB を書き込み、平均 5.32MB/秒' });
    // The next Start forgets it.
    await page.page.click('#start');
    await page.waitForBox();
    assert.deepEqual(await page.jobStatus(), { step: '', rate: '' });
  }));

  test('with the shutdown countdown the summary is there too; a failure has none', () => withPage({}, async (page) => {
    await applying(page);
    await page.page.check('#shutdown');
    await page.notify('JobSummary', 95, '629145600', '10485760');
    await page.notify('MakeWinToGoFinish', 0);
    assert.match((await page.waitForBox()).text, /\n\nFinished in 1 min 35 s\n600\.00MB written at 10\.00MB\/s on average$/);
    await page.press('No');
    await page.waitForNoBox();
    await startJob(page);
    await page.notify('JobSummary', 95, '629145600', '10485760');
    await page.notify('MakeWinToGoFinish', 6);
    assert.equal((await page.waitForBox()).text, 'Failed to create the portable system. Error code: 6');
    assert.deepEqual(await page.jobStatus(), { step: '', rate: '' });
  }));
});

describe('the empty USB disk box', () => {
  test('says no disk is there, and changes the moment one arrives', () => withPage({}, async (page) => {
    assert.equal(await page.diskBoxText(), 'No USB disk found — plug one in');
    assert.equal(await page.page.getAttribute('#usb-disk', 'class'), 'option empty');
    await page.page.click('#start');
    assert.equal((await page.waitForBox()).text, 'Select your USB flash drive!');
    await page.press('OK');
    await page.notify('RefreshUDiskInfo', [sandisk]);
    assert.equal(await page.diskBoxText(), sandiskLabel);
    assert.deepEqual(await page.disks(), { labels: [sandiskLabel], values: ['2'], selected: 0 });
    assert.equal(await page.page.getAttribute('#usb-disk', 'class'), 'option');
    await page.notify('RefreshUDiskInfo', 0);
    assert.equal(await page.diskBoxText(), 'No USB disk found — plug one in');
    await page.page.click('#menu-language');
    await page.page.click('#language-list [data-lang="fr"]');
    assert.equal(await page.diskBoxText(), 'Aucun disque USB trouvé — branchez-en un');
  }));
});

describe('shutdown when finished', () => {
  test('the countdown rewrites its number and shuts down by itself at 0', () =>
    withPage({ clock: true }, async (page) => {
      await startJob(page);
      await page.page.check('#shutdown');
      await page.notify('MakeWinToGoFinish', 0);
      const text = (n) => `When the portable system is created successfully, the computer will automatically shut down after ${n} seconds. `;
      assert.deepEqual(await page.waitForBox(), { text: text(10), buttons: ['Yes', 'No'], msgId: undefined });
      await page.page.clock.runFor(1000);
      assert.equal((await page.box()).text, text(9));
      await page.page.clock.runFor(8000);
      assert.equal((await page.box()).text, text(1));
      assert.deepEqual(await page.calls('PowerOperate'), []);
      await page.page.clock.runFor(1000);
      await page.waitForNoBox();
      assert.deepEqual((await page.calls('PowerOperate')).map((c) => c.args), [[1]]);
    }));

  test('No stops the countdown', () => withPage({ clock: true }, async (page) => {
    await startJob(page);
    await page.page.check('#shutdown');
    await page.notify('MakePeProc', 100);
    await page.waitForBox();
    await page.page.clock.runFor(4000);
    await page.press('No');
    await page.page.clock.runFor(20000);
    assert.equal(await page.box(), null);
    assert.deepEqual(await page.calls('PowerOperate'), []);
  }));

  test('a shutdown the system refuses is reported', () =>
    withPage({ clock: true, answers: { PowerOperate: -3 } }, async (page) => {
      await startJob(page);
      await page.page.check('#shutdown');
      await page.notify('MakeWinToGoFinish', 0);
      await page.waitForBox();
      await page.press('Yes');
      await page.page.waitForFunction(() => document.querySelector('#msgbox .msgbox-text')?.textContent === 'Error code: -3');
    }));
});

describe('languages', () => {
  const tables = loadTables();

  test('every table has the English keys, and only those', () => {
    const keys = Object.keys(tables.en).sort();
    for (const code of ['de', 'fr', 'jp', 'zh']) {
      assert.deepEqual(Object.keys(tables[code]).sort(), keys, code);
      for (const key of keys) {
        const entry = tables[code][key];
        const text = typeof entry === 'function' ? entry(7) : entry;
        assert.ok(typeof text === 'string' && text.trim() !== '', `${code}.${key}`);
        if (key === 'SUCCESS_SHUTDOWN') assert.match(text, /7/, `${code}.${key}`);
      }
    }
  });

  for (const code of ['de', 'fr', 'jp', 'en']) {
    test(`the menu switches to ${code}, re-translating every label`, () =>
      withPage({ answers: { GetLang: code === 'en' ? 'de' : 'en' } }, async (page) => {
        await page.page.click('#menu-language');
        await page.page.click(`#language-list [data-lang="${code}"]`);
        const seen = await page.page.evaluate(() => [...document.querySelectorAll('[data-i18n]')]
          .filter((element) => !element.closest('dialog'))
          .map((element) => [element.dataset.i18n, element.textContent]));
        assert.ok(seen.length > 25);
        for (const [key, text] of seen) assert.equal(text, tables[code][key], key);
        const aria = await page.page.getAttribute('#close', 'aria-label');
        assert.equal(aria, tables[code].CLOSE);
        assert.deepEqual((await page.calls('SetLang')).map((c) => c.args), [[code]]);
        // Boxes speak the new language too.
        await page.page.click('#start');
        const box = await page.waitForBox();
        assert.deepEqual(box.buttons, [tables[code].OK]);
        assert.equal(box.text, tables[code].PLSSELECTUDISK);
      }));
  }

  test('a key the table lacks shows as the key', () => withPage({}, async (page) => {
    const text = await page.page.evaluate(() => {
      Lang.define('xx', { HOME: 'Heim' });
      Lang.use('xx');
      return [t('HOME'), t('START')];
    });
    assert.deepEqual(text, ['Heim', 'START']);
  }));
});

describe('download and stop', () => {
  test('Download asks for the address and downloads into DownloadTemp beside the program', () =>
    withPage({ answers: { GetPeDownloadUrl: 'https://dl.example/winpex86.zip' } }, async (page) => {
      await page.page.fill('#pe-path', 'D:\\old.wim');
      await page.page.check('input[value="computer"]');
      await page.page.click('#download');
      await page.page.waitForFunction(() => window.__bridge.calls.some((c) => c.name === 'DownloadFile'));
      // Asked once at the start (is there a real address?) and once by Download.
      assert.deepEqual((await page.calls('GetPeDownloadUrl')).map((c) => c.args), [[], []]);
      assert.deepEqual((await page.calls('DownloadFile'))[0].args,
        ['https://dl.example/winpex86.zip', 'C:\\Program Files\\Velmora\\DownloadTemp']);
      assert.equal(await page.page.isChecked('input[value="downPe"]'), true);
      assert.equal(await page.page.inputValue('#pe-path'), 'C:\\Program Files\\Velmora\\DownloadTemp');
      assert.deepEqual(await page.controls(), { start: false, stop: true, options: false });
    }));

  test('without a real package address Download is off, and a note asks for a PE file instead', () =>
    withPage({ answers: { GetRecoveryPE: null, GetPeDownloadUrl: '' } }, async (page) => {
      assert.equal(await page.page.isChecked('input[value="downPe"]'), true);
      assert.equal(await page.page.isDisabled('#download'), true);
      assert.equal(await page.page.isVisible('#pe-download-note'), true);
      assert.equal(await labelText(page, '#pe-download-note'),
        'No download server is set up for the PE yet: choose a PE file (.wim) with "Select the PE file".');
      assert.equal(await page.page.isDisabled('#pe-browse'), false);
      // A job's end re-enables the options, but not Download.
      await page.notify('SetOptionUI', 1, null);
      assert.equal(await page.page.isDisabled('#download'), true);
      await page.page.locator('#download').click({ force: true });
      assert.deepEqual(await page.calls('DownloadFile'), []);
    }));

  test('with a package address the note stays hidden', () => withPage({}, async (page) => {
    assert.equal(await page.page.isVisible('#pe-download-note'), false);
    assert.equal(await page.page.isDisabled('#download'), false);
  }));

  test('a download the program cannot start is reported and leaves the path box as it was', () =>
    withPage({ answers: { GetProgramFolder: undefined } }, async (page) => {
      await page.page.fill('#pe-path', 'D:\\old.wim');
      await page.page.click('#download');
      const box = await page.waitForBox();
      assert.match(box.text, /^Velmora could not carry out this request: GetProgramFolder\n/);
      assert.deepEqual(await page.calls('DownloadFile'), []);
      assert.equal(await page.page.inputValue('#pe-path'), 'D:\\old.wim');
      assert.deepEqual(await page.controls(), { start: true, stop: false, options: true });
    }));

  test('download progress: numbers and texts up to 100, nothing above', () => withPage({}, async (page) => {
    await page.page.click('#download');
    await page.page.waitForFunction(() => window.__bridge.calls.some((c) => c.name === 'DownloadFile'));
    const seen = [];
    for (const args of [[37], ['64'], [150], [{ float: '100' }], [100, { symbol: 'C:/x/winpe.wim' }], ['abc']]) {
      await page.notify('DownloadPro', args);
      seen.push((await page.progress()).text);
    }
    assert.deepEqual(seen, ['37%', '64%', '64%', '100%', '100%', '100%']);
  }));

  test('Stop during a download stops the download, and the path box gets its old value back', () =>
    withPage({}, async (page) => {
      await page.page.fill('#pe-path', 'D:\\old.wim');
      await page.page.click('#download');
      await page.page.waitForFunction(() => window.__bridge.calls.some((c) => c.name === 'DownloadFile'));
      await page.notify('DownloadPro', [20]);
      await page.page.click('#stop');
      assert.deepEqual(await page.waitForBox(), {
        text: 'The software is on use. Are you sure you want to stop running?', buttons: ['Yes', 'No'], msgId: 3,
      });
      await page.press('Yes');
      await page.page.waitForFunction(() => window.__bridge.calls.some((c) => c.name === 'Stop'));
      assert.deepEqual((await page.calls('Stop')).map((c) => c.args), [['download']]);

      await page.notify('StopCurrentOption');
      await page.notify('StopCurrentOption');
      assert.equal((await page.waitForBox()).text, 'The current running task has been stopped');
      await page.press('OK');
      await page.waitForNoBox();
      assert.equal(await page.box(), null); // shown once
      assert.deepEqual(await page.progress(), { value: 0, text: '0%' });
      assert.deepEqual(await page.controls(), { start: true, stop: false, options: true });
      assert.equal(await page.page.inputValue('#pe-path'), 'D:\\old.wim');
    }));

  for (const [state, second, value, text] of [
    [0, { symbol: 'C:/Program Files/Velmora/DownloadTemp/winpe.wim' }, 'C:/Program Files/Velmora/DownloadTemp/winpe.wim',
      'The PE file is downloaded successfully'],
    [1, 28, '', 'PE file download failed\nError code: 28'],
  ]) {
    test(`ShowDownWimPath(${state})`, () => withPage({}, async (page) => {
      await page.page.click('#download');
      await page.page.waitForFunction(() => window.__bridge.calls.some((c) => c.name === 'DownloadFile'));
      await page.notify('DownloadPro', [80]);
      await page.notify('ShowDownWimPath', state, second);
      assert.equal((await page.waitForBox()).text, text);
      assert.equal(await page.page.inputValue('#pe-path'), value);
      assert.deepEqual(await page.progress(), { value: 0, text: '0%' });
      assert.deepEqual(await page.controls(), { start: true, stop: false, options: true });
    }));
  }

  test('Stop of a job: the stopping overlay until the stop is carried out', () => withPage({}, async (page) => {
    await startJob(page);
    await page.page.click('#stop');
    await page.waitForBox();
    await page.press('Yes');
    await page.page.waitForFunction(() => window.__bridge.calls.some((c) => c.name === 'Stop'));
    assert.deepEqual((await page.calls('Stop')).map((c) => c.args), [['auto_pe_run']]);
    await page.notify('LoadingStopWin', 1);
    assert.equal(await page.overlay(), 'The process is stopping, please wai...');
    await page.notify('LoadingStopWin', 0);
    assert.equal(await page.overlay(), null);
    assert.deepEqual(await page.controls(), { start: true, stop: false, options: true });
  }));

  test('a job that ends without carrying out the stop takes the overlay with it', () => withPage({}, async (page) => {
    await startJob(page);
    await page.notify('LoadingStopWin', 1);
    await page.notify('MakePeFail', 4);
    assert.equal(await page.overlay(), null);
    assert.equal((await page.waitForBox()).text, 'Failed to create PE. Error code: 4');
  }));

  test('a job that ends while the Stop question is open gets no stop request', () => withPage({}, async (page) => {
    await startJob(page);
    await page.page.click('#stop');
    await page.waitForBox();
    await page.notify('MakeWinToGoFinish', 5);
    await page.press('Yes');
    await page.page.waitForFunction(() => document.querySelector('#msgbox .msgbox-text')?.textContent.endsWith('Error code: 5'));
    assert.deepEqual(await page.calls('Stop'), []);
  }));
});

describe('one job at a time and a page that comes back', () => {
  const refused = 'Another task is still running. Wait until it has finished, then try again.';

  test('a job the program refuses because another runs is reported and the page is idle again', () =>
    withPage({ answers: { MakePE: -1, DownloadFile: -1, GetInstallName: -1 } }, async (page) => {
      await page.notify('RefreshUDiskInfo', [sandisk]);
      await page.page.click('#start');
      await page.waitForBox();
      await page.press('Yes');
      assert.equal((await page.waitForBox()).text, refused);
      await page.press('OK');
      assert.deepEqual(await page.controls(), { start: true, stop: false, options: true });

      await page.page.fill('#pe-path', 'D:\\old.wim');
      await page.page.click('#download');
      assert.equal((await page.waitForBox()).text, refused);
      await page.press('OK');
      assert.equal(await page.page.inputValue('#pe-path'), 'D:\\old.wim');
      assert.deepEqual(await page.controls(), { start: true, stop: false, options: true });

      await page.page.click('#mode-tab-2');
      await page.page.fill('#image-path', wimPath);
      await page.page.press('#image-path', 'Enter');
      assert.equal((await page.waitForBox()).text, refused);
      assert.equal(await page.overlay(), null);
    }));

  test('JobRunning shows the running job with its progress, and Stop stops it', () => withPage({}, async (page) => {
    await page.notify('JobRunning', 'MakeWinToGo', 37);
    assert.deepEqual(await page.progress(), { value: 37, text: '37%' });
    assert.deepEqual(await page.controls(), { start: false, stop: true, options: false });
    await page.page.click('#stop');
    await page.waitForBox();
    await page.press('Yes');
    await page.page.waitForFunction(() => window.__bridge.calls.some((c) => c.name === 'Stop'));
    assert.deepEqual((await page.calls('Stop')).map((c) => c.args), [['auto_pe_run']]);
    await page.notify('MakeWinToGoFinish', 1);
    await page.press('OK');
    assert.deepEqual(await page.controls(), { start: true, stop: false, options: true });
  }));

  test('a download that runs is stopped as a download; an image search shows its overlay', () =>
    withPage({}, async (page) => {
      await page.notify('JobRunning', 'DownloadFile', 12);
      assert.equal(await page.page.isChecked('input[value="downPe"]'), true);
      await page.page.click('#stop');
      await page.waitForBox();
      await page.press('Yes');
      await page.page.waitForFunction(() => window.__bridge.calls.some((c) => c.name === 'Stop'));
      assert.deepEqual((await page.calls('Stop')).map((c) => c.args), [['download']]);
      await page.notify('StopCurrentOption');
      await page.press('OK');

      await page.notify('JobRunning', 'GetInstallName', 0);
      assert.equal(await page.overlay(), 'Decompressing...');
      await page.notify('InstallFileInfo', twoImages);
      assert.equal(await page.overlay(), null);
    }));
});

describe('automatic mode', () => {
  test('AutoRunInfo with [0] = 0 changes nothing', () => withPage({}, async (page) => {
    await page.notify('RefreshUDiskInfo', [sandisk, kingston]);
    await page.notify('AutoRunInfo', [0, 'WDC WD10', -1, 'Kingston DataTraveler']);
    assert.deepEqual(await page.controls(), { start: true, stop: false, options: true });
    assert.equal((await page.disks()).selected, 0);
  }));

  test('AutoRunInfo with [0] = 1 takes the disk by its model; Start asks for the auto-run again', () =>
    withPage({}, async (page) => {
      await page.notify('RefreshUDiskInfo', [sandisk, kingston]);
      await page.notify('AutoRunInfo', [1, 'WDC WD10', 2, 'Kingston DataTraveler']);
      assert.equal((await page.disks()).selected, 1);
      assert.deepEqual(await page.controls(), { start: false, stop: false, options: false });
      await page.notify('RefreshUDiskInfo', [['New', '8004304896', null, 7], sandisk, kingston]);
      assert.equal((await page.disks()).selected, 2);

      await page.notify('SetOptionUI', 0, { symbol: 'disabled' });
      assert.deepEqual(await page.controls(), { start: false, stop: false, options: false });
      await page.notify('SetOptionUI', 0, null);
      assert.deepEqual(await page.controls(), { start: false, stop: true, options: false });
      await page.notify('MakeWinToGoFinish', 5);
      await page.press('OK');
      // Still automatic: Start is back, the options stay off.
      assert.deepEqual(await page.controls(), { start: true, stop: false, options: false });
      await page.page.click('#start');
      await page.page.waitForFunction(() => window.__bridge.calls.some((c) => c.name === 'CheckPEAutoRun'));
      assert.equal(await page.box(), null);
      assert.equal((await page.controls()).start, false);
      assert.deepEqual((await page.calls()).filter((c) => c.name.startsWith('Make')), []);
    }));
});

describe('menu and window', () => {
  test('Log and F12 open the log folder and the product data folder', () => withPage({}, async (page) => {
    await page.page.click('#menu-log');
    await page.page.keyboard.press('F12');
    await page.page.waitForFunction(() => window.__bridge.calls.filter((c) => c.name === 'OpenFolder').length === 2);
    assert.equal((await page.calls('OpenLogFilePath')).length, 2);
    assert.deepEqual((await page.calls('OpenFolder')).map((c) => c.args), [
      ['C:\\ProgramData\\Velmora'], ['C:\\ProgramData\\Velmora'],
    ]);
    assert.equal(await page.box(), null);
  }));

  test('a log folder the shell cannot open is reported with its code', () =>
    withPage({ answers: { OpenLogFilePath: 2 } }, async (page) => {
      await page.page.click('#menu-log');
      assert.equal((await page.waitForBox()).text, 'Error code: 2');
    }));

  for (const [answer, shown] of [['1.4.0.27', '1.4.0.27'], [false, '—']]) {
    test(`the about box shows the version (${answer})`, () =>
      withPage({ answers: { GetProductVersion: answer } }, async (page) => {
        await page.page.click('#menu-about');
        await page.page.waitForFunction((text) => document.getElementById('about-version')?.textContent === text, shown);
        assert.equal(await page.page.isVisible('#about'), true);
        await page.page.keyboard.press('Escape');
        assert.equal(await page.page.isVisible('#about'), false);
      }));
  }

  test('closing asks first, and names a running job', () => withPage({}, async (page) => {
    await page.page.click('#close');
    assert.equal((await page.waitForBox()).text, 'Do you really want to exit?');
    await page.press('No');
    await page.waitForNoBox();
    assert.deepEqual(await page.calls('CloseView'), []);

    await startJob(page);
    await page.page.click('#close');
    assert.equal((await page.waitForBox()).text, 'The program is running, Exit Velmora anyway?');
    await page.press('Yes');
    await page.page.waitForFunction(() => window.__bridge.calls.some((c) => c.name === 'CloseView'));
  }));
});

describe('the look', () => {
  for (const code of ['en', 'de', 'fr', 'jp']) {
    test(`nothing is cut off or spills out in ${code} at 150%`, () =>
      withPage({ answers: { GetLang: code }, scale: 1.5 }, async (page) => {
        await page.notify('RefreshUDiskInfo', [sandisk, kingston]);
        for (const tab of ['#mode-tab-1', '#mode-tab-2']) {
          await page.page.click(tab);
          if (tab === '#mode-tab-2') await page.notify('InstallFileInfo', twoImages);
          const faults = await page.page.evaluate(() => {
            const frame = document.getElementById('frame').getBoundingClientRect();
            const found = [];
            for (const element of document.querySelectorAll('#app button, #app label, #app a, #app span, #app dt, #app dd, #app p')) {
              if (!element.getClientRects().length || element.closest('[hidden]')) continue;
              const box = element.getBoundingClientRect();
              const inside = box.left >= frame.left - 0.5 && box.right <= frame.right + 0.5
                && box.top >= frame.top - 0.5 && box.bottom <= frame.bottom + 0.5;
              const clipped = element.scrollWidth > element.clientWidth + 1 && getComputedStyle(element).overflow !== 'visible';
              if (!inside || clipped || (element.tagName === 'BUTTON' && element.scrollWidth > element.clientWidth + 1)) {
                found.push(element.id || element.dataset.i18n || element.textContent.trim());
              }
            }
            return found;
          });
          assert.deepEqual(faults, [], tab);
        }
      }));
  }

  test('keyboard focus is visible', () => withPage({}, async (page) => {
    await page.notify('RefreshUDiskInfo', [sandisk]);
    await page.page.focus('#shutdown');
    await page.page.keyboard.press('Shift+Tab');
    await page.page.keyboard.press('Tab');
    const outline = await page.page.evaluate(() => {
      const style = getComputedStyle(document.activeElement);
      return [document.activeElement.id, style.outlineStyle, parseFloat(style.outlineWidth)];
    });
    assert.equal(outline[0], 'shutdown');
    assert.notEqual(outline[1], 'none');
    assert.ok(outline[2] >= 2);
  }));
});
