// How long headless Chromium takes to lay out the page that costs it the
// most: the largest reader page whose text and link labels hold no break
// opportunity (tests/browser/unbroken_page.mjs), served by the player from
// the paramiko reader. Beside it the same page with the player's <wbr> taken
// out again, as the page was before they were added. Run by
// bench/page_layout.sh, which names the build folder.
//
// Reported for each, at a wide and a narrow window, the median of RUNS
// loads: the wall time from the navigation to the end of the first layout
// and paint, and Chromium's own layout time (the LayoutDuration metric of
// the DevTools protocol). Goal: about a second at most.
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const build = resolve(process.argv[2] ?? 'build/default');
const browserTests = join(build, 'tests', 'browser');
const { chromium } = createRequire(join(browserTests, 'package.json'))('playwright-core');
const { chromiumOptions } = await import(pathToFileURL(join(browserTests, 'processes.mjs')));
const { playerWithReader, unbrokenPage } = await import(pathToFileURL(join(browserTests, 'unbroken_page.mjs')));

const runs = Number(process.env.RUNS ?? 5);
const goalMs = 1000;
const widths = [1280, 375];

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// One load in a fresh tab: wall time to the first painted frame, and
// Chromium's layout time for it.
async function load(browser, url, width, withoutBreaks) {
  const page = await browser.newPage({ viewport: { width, height: 900 } });
  if (withoutBreaks) {
    await page.route(url, async (route) => {
      const response = await route.fetch();
      await route.fulfill({ response, body: (await response.text()).replaceAll('<wbr>', '') });
    });
  }
  const devtools = await page.context().newCDPSession(page);
  await devtools.send('Performance.enable');
  const start = performance.now();
  await page.goto(url, { timeout: 300000 });
  await page.evaluate(() => new Promise((done) => {
    document.body.getBoundingClientRect();
    requestAnimationFrame(() => requestAnimationFrame(done));
  }));
  const wall = performance.now() - start;
  const { metrics } = await devtools.send('Performance.getMetrics');
  const layout = 1000 * metrics.find((metric) => metric.name === 'LayoutDuration').value;
  await page.close();
  return { wall, layout };
}

const { line } = unbrokenPage();
const served = await playerWithReader(line, process.env);
const browser = await chromium.launch(chromiumOptions());
try {
  const url = served.url + 'pages';
  await load(browser, url, widths[0], false);  // the first fetch and the browser's start-up, not counted
  console.log(`page_layout: the largest page without break opportunities, median of ${runs} loads`);
  for (const [name, withoutBreaks] of [['as served', false], ['without its <wbr>', true]]) {
    for (const width of widths) {
      const results = [];
      for (let i = 0; i < runs; ++i) results.push(await load(browser, url, width, withoutBreaks));
      const wall = median(results.map((result) => result.wall));
      const layout = median(results.map((result) => result.layout));
      const verdict = withoutBreaks ? '' : wall <= goalMs ? '  goal met' : '  goal missed';
      const figures = `${wall.toFixed(0).padStart(6)} ms to the first painted frame, ` +
        `${layout.toFixed(0).padStart(6)} ms of it layout`;
      console.log(`  ${name.padEnd(18)} ${String(width).padStart(4)} px: ${figures}${verdict}`);
    }
  }
} finally {
  await browser.close();
  served.stop();
}
