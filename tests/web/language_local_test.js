// The Japanese page: chosen from the browser's languages, its problems
// worded as pngchunk-cli words them in Japanese (the same catalogue), and
// switchable to English in the page. The page opened from its folder
// (file://), as from an unpacked zip, under its Content-Security-Policy:
// no inline script runs and no connection leaves it.
'use strict';

const test = require('node:test');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const d = require('./page_driver');
const { assert } = d;

test('Japanese from the browser, the catalogue of pngchunk-cli, and back to English', async () => {
  const folder = d.scratchFolder();
  const image = d.greyImage(6, 6, [d.chunk('prVt', Buffer.from('x')), d.chunk('tEXt', Buffer.from(' bad  keyword\0v'))]);
  const damaged = Buffer.from(image);
  damaged[damaged.length - 20] ^= 0xff;  // inside the IDAT chunk: its CRC and its stream
  const file = d.writeFile(folder, 'damaged.png', damaged);
  const server = await d.servePage();
  const browser = await d.launchBrowser();
  try {
    const { page, errors } = await d.openPage(browser, server.url, { locale: 'ja-JP' });
    assert.equal(await page.locator('html').getAttribute('lang'), 'ja');
    await d.chooseFiles(page, [file], 'PNG ファイルを開く');
    const section = await d.fileSection(page, 'damaged.png');
    for (const name of ['概要', 'チャンク', '検査', 'テキスト']) {
      await section.getByRole('region', { name, exact: true }).waitFor();
    }
    await section.getByRole('button', { name: '検査', exact: true }).waitFor();
    await page.getByRole('checkbox', { name: '厳格', exact: true }).waitFor();

    const japanese = d.cliJson(['check', '--json', file], { LANGUAGE: 'ja' });
    const english = d.cliJson(['check', '--json', file]);
    assert.notDeepEqual(japanese.errors.map((p) => p.message), english.errors.map((p) => p.message));
    // Code and message of each problem, errors and warnings each in the order found.
    const shown = async (words) => {
      const split = d.splitProblems(await d.problemRows(section), words);
      return { errors: split.errors.map((r) => [r[1], r[3]]), warnings: split.warnings.map((r) => [r[1], r[3]]) };
    };
    const expected = (checked) => ({ errors: checked.errors.map((p) => [p.code, p.message]),
                                     warnings: checked.warnings.map((p) => [p.code, p.message]) });
    assert.deepEqual(await shown({ error: 'エラー', warning: '警告' }), expected(japanese));
    assert.ok((await section.innerText()).includes('無効 (エラー'), 'the verdict in Japanese');

    await page.getByRole('combobox', { name: '言語' }).selectOption('en');
    assert.equal(await page.locator('html').getAttribute('lang'), 'en');
    await page.getByRole('button', { name: 'Open PNG files', exact: true }).waitFor();
    await section.getByRole('region', { name: 'Overview', exact: true }).waitFor();
    assert.deepEqual(await shown({ error: 'error', warning: 'warning' }), expected(english));
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.close();
  }
});

test('opened from its folder: it works, runs no inline script and connects nowhere', async () => {
  // A copy of the page, as a user unpacks it.
  const folder = d.scratchFolder();
  for (const name of fs.readdirSync(d.pageFolder)) fs.copyFileSync(path.join(d.pageFolder, name), path.join(folder, name));
  // A server the page must not reach.
  let reached = 0;
  const bait = http.createServer((request, response) => { reached++; response.end('{}'); });
  await new Promise((resolve) => bait.listen(0, '127.0.0.1', resolve));
  const baitUrl = `http://127.0.0.1:${bait.address().port}/`;
  const browser = await d.launchBrowser();
  try {
    const { page, requests, errors } = await d.openPage(browser, 'file://' + path.join(folder, 'index.html'));
    await d.chooseFiles(page, [d.sample]);
    const section = await d.fileSection(page, 'sample.png');
    assert.deepEqual((await d.chunkTable(section)).map((c) => c.slice(0, 5)),
                     d.expectedChunkRows(d.cliJson(['list', '--json', d.sample])));
    assert.ok((await section.innerText()).includes('valid'));
    assert.deepEqual(errors, []);
    d.assertOnlyOwnRequests(requests, 'file://' + folder + '/');

    // An inline script, as an injection would add one: refused.
    await page.addScriptTag({ content: 'window.injected = true;' }).catch(() => {});
    assert.equal(await page.evaluate(() => window.injected === true), false);
    // Code from a string, as eval makes it: refused.
    await page.evaluate(() => { setTimeout('window.evaluated = true', 0); });
    await page.waitForTimeout(200);
    assert.equal(await page.evaluate(() => window.evaluated === true), false);
    // Connections: refused.
    const fetched = await page.evaluate((url) => fetch(url).then(() => 'fetched', () => 'refused'), baitUrl);
    assert.equal(fetched, 'refused');
    const image = await page.evaluate((url) => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve('loaded');
      img.onerror = () => resolve('refused');
      img.src = url + 'x.png';
    }), baitUrl);
    assert.equal(image, 'refused');
    assert.equal(reached, 0);
  } finally {
    await browser.close();
    await new Promise((resolve) => bait.close(resolve));
  }
});
