// The player's page in a real browser: headless Chromium driven by
// Playwright against the player and the demo reader, both started here on
// ports the system picks, and against the paramiko reader with the page that
// costs a browser the most.
//
// Needs PLAYER_TEST_ENDPOINT_BINARY and DEMO_READER_BINARY, and for the
// paramiko reader PYTHON, HOSTILE_READER_SCRIPT and READER_HOST_KEY_FILE;
// CHROMIUM names the browser (else chromium on PATH).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { chromium } from 'playwright-core';

import { chromiumOptions, exitOf, startWithFirstLine } from './processes.mjs';
import { playerWithReader, unbrokenPage } from './unbroken_page.mjs';

const require = createRequire(import.meta.url);
const titleSuffix = ' · K-ARO_TIVRA';
const addressWarning = 'Gib ein Suchwort oder eine tivra-Adresse dieses Lesers ein.';

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
}

describe('the player in a browser', () => {
  let reader, player, url, context, page, profile;
  const problems = [];  // console errors, page errors and CSP violations, over all pages

  before(async () => {
    reader = await startWithFirstLine(required('DEMO_READER_BINARY'), ['-listen', '127.0.0.1:0']);
    player = await startWithFirstLine(required('PLAYER_TEST_ENDPOINT_BINARY'), ['-local'],
      { PLAYER_TEST_READER_ENDPOINT: reader.line });
    player.child.removeAllListeners('exit');
    url = player.line;
    assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/$/);

    profile = mkdtempSync(join(tmpdir(), 'player-browser-'));
    context = await chromium.launchPersistentContext(profile,
      { ...chromiumOptions(), viewport: { width: 1280, height: 900 } });
    await context.addInitScript(() => {
      window.cspViolations = [];
      document.addEventListener('securitypolicyviolation', (event) => {
        window.cspViolations.push(`${event.violatedDirective} ${event.blockedURI}`);
      });
    });
    page = await context.newPage();
    page.on('console', (message) => {
      if (message.type() === 'error') problems.push(`console: ${message.text()}`);
    });
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  });

  after(async () => {
    await context?.close();
    if (profile) rmSync(profile, { recursive: true, force: true });
    if (player?.child.exitCode === null) player.child.kill('SIGKILL');
    if (reader?.child.exitCode === null) reader.child.kill('SIGTERM');
  });

  async function noCspViolations() {
    const violations = await page.evaluate(() => window.cspViolations);
    assert.deepEqual(violations, [], 'CSP violations');
  }

  it('renders the overview with title, status line, heading and links', async () => {
    const response = await page.goto(url);
    assert.equal(response.status(), 200);
    const title = await page.title();
    assert.ok(title.endsWith(titleSuffix), title);
    const heading = await page.locator('h1').innerText();
    assert.equal(title, heading + titleSuffix);
    assert.equal(await page.locator('.status').innerText(), '● SSH verbunden · Serverkennung geprüft');
    assert.ok(await page.locator('aside a.item').count() > 0);
    assert.equal(await page.locator('nav a').count(), 4);
    await noCspViolations();
  });

  it('follows a link of the page', async () => {
    await page.goto(url);
    const link = page.locator('aside a.item').first();
    const target = await link.getAttribute('href');
    const label = await link.innerText();
    await Promise.all([page.waitForURL((address) => address.pathname + address.search === target), link.click()]);
    assert.equal(await page.locator('.status').count(), 1);
    assert.notEqual(await page.locator('h1').innerText(), '');
    assert.ok(label.length > 0);
    await noCspViolations();
  });

  it('sends the search form to the canonical search path', async () => {
    await page.goto(url);
    await page.fill('#q', 'Hallo Welt');
    await Promise.all([page.waitForURL(/\/search\?q=Hallo%20Welt$/), page.click('button.go')]);
    assert.equal(await page.inputValue('#q'), 'Hallo Welt');
    assert.equal(await page.locator('.status').count(), 1);
    await noCspViolations();
  });

  for (const typed of ['   ', 'ssh://andere:22/']) {
    it(`warns about the address "${typed}"`, async () => {
      await page.goto(url);
      await page.fill('#q', typed);
      await Promise.all([page.waitForURL(/\/\?fehler=adresse$/), page.click('button.go')]);
      assert.equal(await page.locator('.warning').innerText(), addressWarning);
      assert.equal(await page.locator('[role=alert]').count(), 1);
      await noCspViolations();
    });
  }

  it('stacks article and aside on a narrow screen', async () => {
    await page.setViewportSize({ width: 375, height: 800 });
    try {
      await page.goto(url);
      const article = await page.locator('article').boundingBox();
      const aside = await page.locator('aside').boundingBox();
      assert.ok(aside.y >= article.y + article.height - 1, `aside at ${aside.y}, article ends at ${article.y + article.height}`);
      assert.ok(Math.abs(aside.x - article.x) < 1, 'same left edge');
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, `page wider than the screen by ${overflow}px`);
    } finally {
      await page.setViewportSize({ width: 1280, height: 900 });
    }
  });

  // The grid's one breakpoint: 740px wide is narrow, one pixel more is not.
  for (const [width, layout] of [[740, 'one column'], [741, 'two columns']]) {
    it(`lays article and aside out in ${layout} at ${width}px`, async () => {
      await page.setViewportSize({ width, height: 800 });
      try {
        await page.goto(url);
        assert.equal(await page.evaluate(() => window.innerWidth), width);
        const article = await page.locator('article').boundingBox();
        const aside = await page.locator('aside').boundingBox();
        if (layout === 'one column') {
          assert.ok(aside.y >= article.y + article.height - 1, `aside at ${aside.y}, article ends at ${article.y + article.height}`);
          assert.ok(Math.abs(aside.x - article.x) < 1, 'same left edge');
        } else {
          assert.ok(Math.abs(aside.y - article.y) < 1, `aside at ${aside.y}, article at ${article.y}`);
          assert.ok(aside.x >= article.x + article.width - 1, `aside at ${aside.x}, article ends at ${article.x + article.width}`);
        }
      } finally {
        await page.setViewportSize({ width: 1280, height: 900 });
      }
    });
  }

  it('keeps the line breaks of the text and wraps its long lines', async () => {
    await page.goto(url);
    const text = page.locator('article .text');
    assert.equal(await text.count(), 1);
    assert.equal(await text.evaluate((element) => getComputedStyle(element).whiteSpace), 'pre-wrap');
    assert.match(await text.innerText(), /\n/, 'the overview text has several lines');
  });

  it('shows where the keyboard focus is', async () => {
    await page.goto(url);
    for (let step = 0; step < 4; ++step) {
      await page.keyboard.press('Tab');
      const focus = await page.evaluate(() => {
        const element = document.activeElement;
        const style = getComputedStyle(element);
        return { tag: element.tagName, style: style.outlineStyle, width: parseFloat(style.outlineWidth) };
      });
      assert.notEqual(focus.tag, 'BODY');
      assert.notEqual(focus.style, 'none', `${focus.tag} has no outline`);
      assert.ok(focus.width >= 2, `${focus.tag} outline ${focus.width}px`);
    }
  });

  // The brand link's accessible label is fixed by the page's design
  // ("K-ARO_TIVRA Startseite") and differs from its visible text (the brand
  // name and the version), which axe-core reports; that one finding is
  // known, every other one fails the test.
  const knownFindings = new Set(['label-content-name-mismatch .brand']);

  it('passes the axe-core accessibility rules', async () => {
    const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
    for (const [width, address] of [[1280, url], [1280, `${url}?fehler=adresse`], [1280, `${url}pages`], [375, url]]) {
      await page.setViewportSize({ width, height: 900 });
      await page.goto(address);
      await page.evaluate(axeSource);
      const results = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
      const found = results.violations.flatMap((violation) => violation.nodes.map((node) => ({
        key: `${violation.id} ${node.target.join(' ')}`,
        text: `${violation.id} (${violation.impact}) at ${node.target.join(' ')}: ${violation.help}`,
      })));
      for (const finding of found) console.log(`axe-core, ${address} at ${width}px: ${finding.text}`);
      const unknown = found.filter((finding) => !knownFindings.has(finding.key)).map((finding) => finding.text);
      assert.deepEqual(unknown, [], `axe-core violations on ${address} at ${width}px`);
    }
    await page.setViewportSize({ width: 1280, height: 900 });
  });

  it('produced no console errors on any page', () => {
    assert.deepEqual(problems, []);
  });

  it('ends the player with "Beenden"', async () => {
    await page.goto(url);
    await Promise.all([page.waitForURL(/\/beenden$/), page.click('form.stop button')]);
    assert.equal((await page.locator('body').innerText()).trim(), 'Player beendet. Du kannst diesen Tab schließen.');
    assert.equal(await exitOf(player.child, 5000), 0);
  });
});

// A reader page of half a mebibyte without a single break opportunity, and
// 64 labels like it: the page keeps its wrap-anywhere look and shows the
// reader's text exactly, to the script and to a copy, while the break
// opportunities that the escaping adds keep the browser's line breaking
// short. How long its layout takes is measured by bench/page_layout.sh.
describe('the page without break opportunities', () => {
  const { line, text, labels } = unbrokenPage();
  let served, browser, page;

  before(async () => {
    served = await playerWithReader(line, process.env);
    browser = await chromium.launch(chromiumOptions());
    page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  });

  after(async () => {
    await browser?.close();
    served?.stop();
  });

  it('shows the text and the labels exactly, wrapped within the page', async () => {
    const response = await page.goto(served.url + 'pages');
    assert.equal(response.status(), 200);
    const shown = await page.evaluate(() => {
      const textBlock = document.querySelector('article .text');
      const selection = window.getSelection();
      selection.removeAllRanges();
      const range = document.createRange();
      range.selectNodeContents(textBlock);
      selection.addRange(range);
      const copied = selection.toString();
      const items = [...document.querySelectorAll('aside a.item')];
      return {
        text: textBlock.textContent,
        copied,
        labels: items.map((item) => item.textContent),
        textBreaks: textBlock.querySelectorAll('wbr').length,
        labelBreaks: items.map((item) => item.querySelectorAll('wbr').length),
        wrap: [getComputedStyle(document.querySelector('article')).overflowWrap,
          getComputedStyle(document.querySelector('aside')).overflowWrap, getComputedStyle(textBlock).whiteSpace],
        overflow: document.documentElement.scrollWidth - window.innerWidth,
        textHeight: textBlock.getBoundingClientRect().height,
      };
    });
    assert.ok(shown.text === text, `the text differs from the reader's (${shown.text.length} against ${text.length})`);
    assert.ok(shown.copied === text, 'a copy of the text differs from the reader\'s');
    assert.deepEqual(shown.labels, labels);
    assert.ok(shown.textBreaks >= Buffer.byteLength(text) / 256 - 1, `${shown.textBreaks} breaks in the text`);
    const labelRuns = labels.map((label) => Math.floor((Buffer.byteLength(label) - 1) / 256));
    assert.ok(labelRuns.every((runs) => runs >= 1), 'every label is longer than a run');
    assert.ok(shown.labelBreaks.every((breaks, i) => breaks >= labelRuns[i]),
      `breaks in the labels: ${shown.labelBreaks}`);
    assert.deepEqual(shown.wrap, ['anywhere', 'anywhere', 'pre-wrap']);
    assert.ok(shown.overflow <= 0, `page wider than the screen by ${shown.overflow}px`);
    assert.ok(shown.textHeight > 100 * 900, `the text is ${shown.textHeight}px high: not wrapped into lines`);
  });
});
