// The page's Repair and Set: each download is byte for byte what
// pngchunk-cli repair and set write for the same file; repair's report is
// pngchunk-cli's lines (mends, what stays wrong, the verdict) in English and
// in Japanese; a repair whose result is still invalid offers nothing without
// Force; set's "now" is the browser's clock; both are reached by keyboard.
'use strict';

const test = require('node:test');
const fs = require('node:fs');
const path = require('node:path');
const d = require('./page_driver');
const { assert } = d;

// An image with a text chunk before IDAT; the pieces are kept apart so that
// each case damages one.
function parts() {
  const image = d.greyImage(8, 8, [d.chunk('tEXt', Buffer.from('Author\0A. N. Other', 'latin1'))]);
  const iend = image.length - 12;
  const idat = image.lastIndexOf(Buffer.from('IDAT')) - 4;
  return { image, idat, iend };
}

// `bytes` with the CRC of the chunk at `at` spoilt.
function badCrc(bytes, at) {
  const copy = Buffer.from(bytes);
  const crc = at + 8 + copy.readUInt32BE(at);
  copy[crc] ^= 0xff;
  return copy;
}

function fixtures() {
  const { image, idat, iend } = parts();
  const text = 33;  // the tEXt chunk, after the signature and IHDR
  return {
    // The text's CRC and the image data's: both recomputed (or the text dropped).
    'crc.png': badCrc(badCrc(image, text), idat),
    // Cut inside a chunk after the image data: cut back, IEND appended.
    'cut.png': Buffer.concat([image.subarray(0, iend), d.chunk('zzZz', Buffer.alloc(40, 7)).subarray(0, 20)]),
    // Bytes after IEND.
    'trailing.png': Buffer.concat([image, Buffer.from('left over')]),
    // Cut inside the image data: still short of image after the mend.
    'short.png': image.subarray(0, idat + 20)
  };
}

// pngchunk-cli's report for `args`, each line without "FILE: ".
function cliLines(args, file, environment) {
  const run = d.cli(args, environment);
  return run.stdout.toString().split('\n').filter(Boolean).map((line) => {
    assert.ok(line.startsWith(`${file}: `), line);
    return line.slice(file.length + 2);
  });
}

function cliOutput(folder, args, name, environment) {
  const out = path.join(folder, `${name}.cli.png`);
  const run = d.cli([...args, '-o', out], environment);
  assert.equal(run.status, 0, `pngchunk-cli ${args.join(' ')}: ${run.stderr}`);
  return fs.readFileSync(out);
}

// The lines of the page's repair report, each its words without the code.
async function pageLines(section) {
  const items = section.locator('.repair-report li');
  await items.last().waitFor();
  return items.locator('span').allTextContents();
}

async function download(page, name) {
  const edited = await d.fileSection(page, name.replace(/\.png$/, '-edited.png'));
  const saving = page.waitForEvent('download');
  await edited.getByRole('button', { name: 'Download', exact: true }).first().click();
  return fs.readFileSync(await (await saving).path());
}

test('Repair downloads what pngchunk-cli repair writes, with its report lines', async () => {
  const folder = d.scratchFolder();
  const files = fixtures();
  // the page's file, the fixture, repair's options, Drop bad chunks
  const cases = [
    ['crc.png', 'crc.png', [], false],
    ['crc-drop.png', 'crc.png', ['--drop-bad'], true],
    ['cut.png', 'cut.png', [], false],
    ['trailing.png', 'trailing.png', [], false]
  ];
  const server = await d.servePage();
  const browser = await d.launchBrowser();
  try {
    const { page, errors } = await d.openPage(browser, server.url);
    await d.chooseFiles(page, cases.map(([name, fixture]) => ({ name, mimeType: 'image/png', buffer: files[fixture] })));
    for (const [name, fixture, options, dropBad] of cases) {
      const file = d.writeFile(folder, name, files[fixture]);
      const section = await d.fileSection(page, name);
      if (dropBad) await section.getByRole('checkbox', { name: 'Drop bad chunks', exact: true }).check();
      await section.getByRole('button', { name: 'Repair', exact: true }).click();
      const got = await download(page, name);
      const expected = cliOutput(folder, ['repair', ...options, file], name);
      assert.ok(got.equals(expected), `${name}: the page's download is pngchunk-cli's output`);
      assert.ok(!got.equals(files[fixture]), `${name}: mended`);
      const lines = cliLines(['repair', ...options, '-n', file], file);
      // -n's verdict says nothing was written; the page's is the written one.
      lines[lines.length - 1] = 'OK';
      assert.deepEqual(await pageLines(section), lines, name);
      assert.equal(d.cli(['check', d.writeFile(folder, `${name}.page.png`, got)]).status, 0, `${name}: valid`);
    }
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.close();
  }
});

test('a repair still invalid offers nothing without Force, and is told in Japanese too', async () => {
  const folder = d.scratchFolder();
  const files = fixtures();
  const short = d.writeFile(folder, 'short.png', files['short.png']);
  const crc = d.writeFile(folder, 'crc.png', files['crc.png']);
  const server = await d.servePage();
  const browser = await d.launchBrowser();
  try {
    const { page, errors } = await d.openPage(browser, server.url);
    await d.chooseFiles(page, [short]);
    const section = await d.fileSection(page, 'short.png');
    await section.getByRole('button', { name: 'Repair', exact: true }).click();
    const result = section.locator('.edit-result');
    await result.filter({ hasText: /still be invalid/ }).waitFor();
    const refused = d.cli(['repair', short, '-o', path.join(folder, 'refused.png')]);
    assert.equal(refused.status, 1);
    assert.ok(!fs.existsSync(path.join(folder, 'refused.png')));
    assert.deepEqual(await pageLines(section),
                     refused.stdout.toString().split('\n').filter(Boolean).map((l) => l.slice(short.length + 2)));
    assert.match((await pageLines(section)).at(-1), /nothing written/);
    assert.equal(await page.getByRole('region', { name: 'short-edited.png', exact: true }).count(), 0);
    // Force: what --force writes.
    await section.getByRole('checkbox', { name: 'Force', exact: true }).check();
    await section.getByRole('button', { name: 'Repair', exact: true }).click();
    const forced = await download(page, 'short.png');
    const out = path.join(folder, 'forced.png');
    assert.equal(d.cli(['repair', '--force', short, '-o', out]).status, 1);
    assert.ok(forced.equals(fs.readFileSync(out)));
    assert.deepEqual(errors, []);

    // The Japanese page: pngchunk-cli's Japanese lines; then English when switched.
    const ja = await d.openPage(browser, server.url, { locale: 'ja-JP' });
    await d.chooseFiles(ja.page, [crc], 'PNG ファイルを開く');
    const jaSection = await d.fileSection(ja.page, 'crc.png');
    await jaSection.getByRole('button', { name: '修復', exact: true }).click();
    const japanese = cliLines(['repair', '-n', crc], crc, { LANGUAGE: 'ja' });
    japanese[japanese.length - 1] = 'OK';
    const english = cliLines(['repair', '-n', crc], crc);
    english[english.length - 1] = 'OK';
    assert.notDeepEqual(japanese, english);
    assert.deepEqual(await pageLines(jaSection), japanese);
    await ja.page.getByRole('combobox', { name: '言語' }).selectOption('en');
    assert.deepEqual(await pageLines(jaSection), english);
    assert.deepEqual(ja.errors, []);
  } finally {
    await browser.close();
    await server.close();
  }
});

test('Set downloads what pngchunk-cli set writes for each value', async () => {
  const folder = d.scratchFolder();
  const stamped = d.greyImage(8, 8, [d.chunk('tIME', Buffer.from([7, 0xe9, 1, 2, 3, 4, 5]))]);
  const fill = (label, value) => (s) => s.getByRole('textbox', { name: label, exact: true }).fill(value);
  // the page's file, set's options, what the page does
  const cases = [
    ['dpi.png', ['--dpi', '300'], fill('Resolution (dpi)', '300')],
    ['gamma.png', ['--gamma', '2.2'], fill('Gamma', '2.2')],
    ['srgb.png', ['--srgb', 'perceptual'],
     (s) => s.getByRole('combobox', { name: 'sRGB rendering intent', exact: true }).selectOption('perceptual')],
    ['time.png', ['--time', '2026-12-14T10:40:00Z'], fill('Time of the last change', '2026-12-14T10:40:00Z')],
    ['zone.png', ['--time', '2026-12-14T19:40:00+09:00'], fill('Time of the last change', '2026-12-14T19:40:00+09:00')],
    ['notime.png', ['--no-time'], (s) => s.getByRole('checkbox', { name: 'Remove the time', exact: true }).check()]
  ];
  const server = await d.servePage();
  const browser = await d.launchBrowser();
  try {
    const { page, errors } = await d.openPage(browser, server.url);
    await d.chooseFiles(page, [...cases.map(([name]) => name), 'now.png', 'bad.png'].map((name) =>
      ({ name, mimeType: 'image/png', buffer: stamped })));
    for (const [name, options, run] of cases) {
      const file = d.writeFile(folder, name, stamped);
      const section = await d.fileSection(page, name);
      await run(section);
      await section.getByRole('button', { name: 'Set', exact: true }).click();
      const got = await download(page, name);
      assert.ok(got.equals(cliOutput(folder, ['set', file, ...options], name)), `${name}: pngchunk-cli's output`);
      assert.ok(!got.equals(stamped), `${name}: changed`);
    }

    // "now": the browser's clock, in UTC, as set --time now stores it.
    const section = await d.fileSection(page, 'now.png');
    const before = Math.floor(Date.now() / 1000);
    await fill('Time of the last change', 'now')(section);
    await section.getByRole('button', { name: 'Set', exact: true }).click();
    const now = await download(page, 'now.png');
    const after = Math.ceil(Date.now() / 1000);
    const at = now.indexOf(Buffer.from('tIME')) + 4;
    const stored = Date.UTC(now.readUInt16BE(at), now[at + 2] - 1, now[at + 3], now[at + 4], now[at + 5], now[at + 6]) / 1000;
    assert.ok(stored >= before && stored <= after, `tIME ${stored} within ${before}..${after}`);

    // A value set cannot take, in set's words.
    const bad = await d.fileSection(page, 'bad.png');
    await fill('Gamma', 'two')(bad);
    await bad.getByRole('button', { name: 'Set', exact: true }).click();
    const result = bad.locator('.edit-result');
    await result.filter({ hasText: /Not done/ }).waitFor();
    const usage = d.cli(['set', path.join(folder, 'gamma.png'), '--gamma', 'two', '-o', path.join(folder, 'x.png')]);
    assert.equal(usage.status, 2);
    const words = await result.locator('.edit-words').textContent();
    assert.ok(usage.stderr.includes(words), `${words} is in ${usage.stderr}`);
    assert.match(words, /--gamma takes a number above 0/);
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.close();
  }
});

test('Repair and Set are reached and used with the keyboard alone', async () => {
  const folder = d.scratchFolder();
  const file = d.writeFile(folder, 'keys.png', fixtures()['trailing.png']);
  const server = await d.servePage();
  const browser = await d.launchBrowser();
  try {
    const { page, errors } = await d.openPage(browser, server.url);
    await d.chooseFiles(page, [file]);
    await d.fileSection(page, 'keys.png');
    async function tabTo(test) {
      for (let i = 0; i < 120; i++) {
        await page.keyboard.press('Tab');
        const focused = await page.evaluate(() => {
          const element = document.activeElement;
          return { tag: element.tagName, text: element.textContent.trim(), label: element.labels && element.labels[0] ? element.labels[0].textContent : null };
        });
        if (test(focused)) return;
      }
      assert.fail('not reached within 120 presses of Tab');
    }
    await tabTo((f) => f.tag === 'BUTTON' && f.text === 'Repair');
    await page.keyboard.press('Enter');
    assert.ok((await download(page, 'keys.png')).equals(cliOutput(folder, ['repair', file], 'keys')));

    await page.getByRole('region', { name: 'keys.png', exact: true }).getByRole('button', { name: 'Repair', exact: true }).focus();
    await tabTo((f) => f.label === 'Resolution (dpi)');
    await page.keyboard.type('72x96');
    await tabTo((f) => f.tag === 'BUTTON' && f.text === 'Set');
    await page.keyboard.press('Enter');
    // A second edited copy, made by Set.
    await page.getByRole('region', { name: 'keys.png', exact: true }).locator('.edit-result')
      .filter({ hasText: /Done: the edited copy/ }).waitFor();
    await page.getByRole('region', { name: 'keys-edited.png', exact: true }).nth(1).waitFor();
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.close();
  }
});
