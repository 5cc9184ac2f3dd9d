// Takes the screenshots of the page that the README shows, against the fake
// bridge: the main page in each offered language, a running job with its
// step, rate and time left, the slow-disk warning, the summary beside the
// result and under the bar, and the empty USB disk box.
// Run by hand: node tests/ui/screenshots.mjs [output folder]
import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { kingston, launchBrowser, openPage, sandisk, twoImages } from './harness.mjs';
import { startPageServer } from './page-server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const folder = resolve(process.argv[2] || join(here, '..', '..', 'docs', 'screenshots'));
mkdirSync(folder, { recursive: true });

const server = await startPageServer();
const browser = await launchBrowser();
try {
  for (const lang of ['en', 'de', 'fr', 'jp']) {
    const page = await openPage(browser, server.url, { answers: { GetLang: lang } });
    await page.notify('RefreshUDiskInfo', [sandisk, kingston]);
    await page.page.screenshot({ path: join(folder, `main-${lang}.png`) });
    await page.close();
  }

  const page = await openPage(browser, server.url, { scale: 1.5 });
  await page.notify('RefreshUDiskInfo', [sandisk, kingston]);
  await page.page.click('#mode-tab-2');
  await page.page.fill('#image-path', 'D:\\Images\\Win10_22H2_x64.iso');
  await page.page.press('#image-path', 'Enter');
  await page.notify('InstallFileInfo', twoImages);
  await page.page.check('#editions input[value="2"]');
  await page.page.check('#shutdown');
  await page.page.click('#start');
  await page.waitForBox();
  await page.page.screenshot({ path: join(folder, 'confirm-en-150.png') });
  await page.press('Yes');
  await page.page.waitForFunction(() => window.__bridge.calls.some((c) => c.name === 'MakeWinToGo'));
  await page.notify('JobStep', 'disk', '');
  await page.notify('MakeWinToGoProce', 1, 1);
  await page.notify('JobStep', 'apply', 'Windows 10 Pro');
  await page.notify('MakeWinToGoProce', 2, 42);
  await page.notify('JobRate', '3435973837', '8098349056', '26214400', 178);
  await page.page.mouse.move(0, 0);
  await page.page.screenshot({ path: join(folder, 'running-en-150.png') });

  await page.notify('JobSlowDisk', '1500000', 5400);
  await page.waitForBox();
  await page.page.screenshot({ path: join(folder, 'slow-disk-en-150.png') });
  await page.press('No');
  await page.waitForNoBox();

  await page.notify('JobStep', 'bootstores', '');
  await page.notify('MakeWinToGoProce', 3, 95);
  await page.notify('JobSummary', 1450, '8098349056', '5583457');
  await page.page.uncheck('#shutdown');
  await page.notify('MakeWinToGoFinish', 0);
  await page.waitForBox();
  await page.page.screenshot({ path: join(folder, 'summary-en-150.png') });
  await page.press('OK');
  await page.waitForNoBox();
  await page.page.screenshot({ path: join(folder, 'finished-en-150.png') });
  await page.close();

  const empty = await openPage(browser, server.url, { scale: 1.5 });
  await empty.page.screenshot({ path: join(folder, 'no-disk-en-150.png') });
  await empty.close();
} finally {
  await browser.close();
  await server.close();
}
console.log('screenshots in ' + folder);
