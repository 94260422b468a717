// The page's chunk table and check, file by file against pngchunk-cli list
// --json and check --json on the same files: a good file next to bad ones,
// files that are not PNG, empty or cut short, the Strict switch, files
// dropped on the page, and no request beyond the page's own files.
'use strict';

const test = require('node:test');
const d = require('./page_driver');
const { assert } = d;

// The value column of list -v, chunk by chunk ('' where it says nothing).
function listedValues(file) {
  const lines = d.cli(['list', '-v', file]).stdout.toString().split('\n').slice(1);
  return lines.map((line) => /^\s*\d+\s+\d+\s+\S+\s+\d+\s+[0-9A-F]{8}\s+\S+(?:  (.*))?$/.exec(line))
    .filter((match) => match !== null).map((match) => match[1] || '');
}

test('chunks and problems as pngchunk-cli finds them, a bad file next to good ones', async () => {
  const folder = d.scratchFolder();
  const good = d.sample;
  const image = d.greyImage(20, 10);
  const crcAt = image.length - 12 - 4;  // the CRC of the IDAT chunk, before IEND
  const badCrc = Buffer.from(image);
  badCrc[crcAt] ^= 0x01;
  const files = [
    good,
    d.writeFile(folder, 'bad-crc.png', badCrc),
    d.writeFile(folder, 'cut.png', image.subarray(0, image.length - 20)),
    d.writeFile(folder, 'private.png', d.greyImage(8, 8, [d.chunk('prVt', Buffer.from('notes'))])),
    d.writeFile(folder, 'empty.png', Buffer.alloc(0)),
    d.writeFile(folder, 'notes.png', Buffer.from('These are notes, not an image.\n')),
    d.writeFile(folder, 'odd-type.png', d.greyImage(4, 4, [d.chunk('a\x01\x7fz', Buffer.from([1, 2, 3]))])),
    d.writeFile(folder, 'known.png', d.greyImage(4, 4, [d.chunk('gAMA', Buffer.from([0, 0, 0xb1, 0x8f])),
                                                        d.chunk('pHYs', Buffer.from([0, 0, 0x2e, 0x23, 0, 0, 0x2e, 0x23, 1])),
                                                        d.chunk('tIME', Buffer.from([7, 234, 12, 14, 19, 40, 0])),
                                                        d.chunk('iTXt', Buffer.from('Title\0\0\0ja\0題名\0夕焼け'))])),
  ];
  const server = await d.servePage();
  const browser = await d.launchBrowser();
  try {
    const { page, requests, errors } = await d.openPage(browser, server.url);
    await d.chooseFiles(page, files);

    // The sections come in the order the files were given.
    const names = files.map((f) => require('node:path').basename(f));
    for (const name of names) await d.fileSection(page, name);
    const headings = await page.getByRole('heading', { level: 2 }).allTextContents();
    assert.deepEqual(headings, names);

    for (const file of files) {
      const name = require('node:path').basename(file);
      const section = await d.fileSection(page, name);
      const listed = d.cliJson(['list', '--json', file]);
      if (listed.error === undefined) {
        const table = await d.chunkTable(section);
        assert.deepEqual(table.map((cells) => cells.slice(0, 5)), d.expectedChunkRows(listed), `${name}: the chunk table`);
        // The meaning column says what list -v says of each chunk.
        assert.deepEqual(table.map((cells) => cells[6]), listedValues(file), `${name}: the meanings`);
      } else {
        assert.equal(await section.getByRole('table', { name: /^The chunks of / }).count(), 0, name);
      }
      const checked = d.cliJson(['check', '--json', file]);
      const shown = d.splitProblems(await d.problemRows(section));
      assert.deepEqual(shown, d.expectedProblems(checked), `${name}: the problems`);
      const verdict = await verdictOf(section);
      const expected = !checked.valid ? `invalid (errors: ${checked.errors.length}, warnings: ${checked.warnings.length})`
        : checked.warnings.length > 0 ? `valid with warnings (warnings: ${checked.warnings.length})` : 'valid';
      assert.equal(verdict, expected, `${name}: the verdict`);
    }

    // What a person reads about files that are not whole PNG files.
    await assertText(page, 'empty.png', 'The file is empty: not a PNG file.');
    await assertText(page, 'notes.png', 'not a PNG file');
    const cutSize = image.length - 20;
    const cutList = d.cliJson(['list', '--json', files[2]]);
    await assertText(page, 'cut.png', `stopped at offset ${cutList.end}: ${cutSize - cutList.end} bytes are in no chunk`);
    await assertText(page, 'bad-crc.png', /IDAT.*bad/);

    // The overview of the good file, from its header.
    const overview = await (await d.fileSection(page, 'sample.png')).getByRole('region', { name: 'Overview' }).innerText();
    for (const fact of ['2,375 bytes', '32 × 32 pixels', 'truecolour (RGB)', 'none (a still image)']) {
      assert.ok(overview.includes(fact), `overview: ${fact} in ${overview}`);
    }

    // Strict: a warning makes the file invalid, as --strict does, without checking again.
    const privateSection = await d.fileSection(page, 'private.png');
    const strict = page.getByRole('checkbox', { name: 'Strict', exact: true });
    await strict.check();
    assert.equal(await verdictOf(privateSection), 'invalid (errors: 0, warnings: 1)');
    assert.equal(d.cli(['check', '--strict', files[3]]).status, 1);
    await strict.uncheck();
    assert.equal(await verdictOf(privateSection), 'valid with warnings (warnings: 1)');

    // Check again: the same problems.
    const before = await d.problemRows(privateSection);
    await privateSection.getByRole('button', { name: 'Check', exact: true }).click();
    await d.fileSection(page, 'private.png');
    assert.deepEqual(await d.problemRows(privateSection), before);

    // A file dropped on the page opens in a section of its own, after the others.
    const bytes = Array.from(require('node:fs').readFileSync(good));
    const transfer = await page.evaluateHandle((data) => {
      const dropped = new DataTransfer();
      dropped.items.add(new File([new Uint8Array(data)], 'dropped.png', { type: 'image/png' }));
      return dropped;
    }, bytes);
    await page.dispatchEvent('main', 'dragenter', { dataTransfer: transfer });
    await page.dispatchEvent('main', 'drop', { dataTransfer: transfer });
    const dropped = await d.fileSection(page, 'dropped.png');
    assert.deepEqual((await d.chunkTable(dropped)).map((c) => c.slice(0, 5)),
                     d.expectedChunkRows(d.cliJson(['list', '--json', good])));
    assert.equal((await page.getByRole('heading', { level: 2 }).allTextContents()).pop(), 'dropped.png');

    assert.deepEqual(errors, []);
    d.assertOnlyOwnRequests(requests, server.url);
    assert.deepEqual([...new Set(server.asked)].sort(),
                     ['icon.svg', 'index.html', 'page.css', 'page.js', 'pngchunk-core.js', 'texts.js']);
  } finally {
    await browser.close();
    await server.close();
  }
});

async function assertText(page, name, expected) {
  const text = await (await d.fileSection(page, name)).innerText();
  if (expected instanceof RegExp) assert.match(text, expected, name);
  else assert.ok(text.includes(expected), `${name}: "${expected}" in ${text}`);
}

// The verdict as the overview shows it, beside its term.
function verdictOf(section) {
  return section.getByRole('term').filter({ hasText: /^Verdict$/ }).locator('xpath=following-sibling::dd[1]').textContent();
}
