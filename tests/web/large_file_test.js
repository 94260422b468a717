// A file of a few hundred MiB: listed and checked as pngchunk-cli lists and
// checks it, its pieces read through File.slice, with the core's
// WebAssembly memory under 64 MiB all the while; the page answers meanwhile.
'use strict';

const test = require('node:test');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const d = require('./page_driver');
const { assert } = d;

test('a 300 MiB PNG within the memory bound', async () => {
  const folder = d.scratchFolder();
  // 16384 x 19200 greyscale pixels, stored without compression in IDAT
  // chunks of 8 MiB: 300 MiB of file, every byte of which the check inflates.
  const width = 16384;
  const height = 19200;
  const row = Buffer.alloc(width + 1);
  for (let x = 0; x < width; x++) row[x + 1] = x & 0xff;
  const stream = zlib.deflateSync(Buffer.concat(Array(height).fill(row)), { level: 0 });
  const file = path.join(folder, 'large.png');
  const out = fs.openSync(file, 'w');
  fs.writeSync(out, Buffer.concat([d.signature, d.chunk('IHDR', d.imageHeader(width, height, 8, 0))]));
  for (let at = 0; at < stream.length; at += 8 << 20) fs.writeSync(out, d.chunk('IDAT', stream.subarray(at, at + (8 << 20))));
  fs.writeSync(out, d.chunk('IEND', Buffer.alloc(0)));
  fs.closeSync(out);
  assert.ok(fs.statSync(file).size > 300 * 1024 * 1024);

  const server = await d.servePage();
  const browser = await d.launchBrowser();
  try {
    const { page, errors } = await d.openPage(browser, server.url);
    await d.chooseFiles(page, [file]);
    const section = page.getByRole('region', { name: 'large.png', exact: true });
    await section.waitFor();
    // While the worker reads, the page shows its progress and answers.
    await section.locator('progress').waitFor();
    const started = Date.now();
    await page.getByRole('checkbox', { name: 'Strict', exact: true }).check();
    assert.ok(Date.now() - started < 2000, 'the page answers while the file is read');

    const worker = page.workers()[0];
    let most = 0;
    const sampling = setInterval(async () => {
      try { most = Math.max(most, await worker.evaluate(() => self.pngchunkMemory())); } catch (error) { /* between jobs */ }
    }, 100);
    await d.fileSection(page, 'large.png', 240000);
    clearInterval(sampling);
    most = Math.max(most, await worker.evaluate(() => self.pngchunkMemory()));

    assert.deepEqual((await d.chunkTable(section)).map((c) => c.slice(0, 5)),
                     d.expectedChunkRows(d.cliJson(['list', '--json', file])));
    assert.equal(d.cli(['check', file]).status, 0);
    assert.deepEqual(await d.problemRows(section), []);
    assert.ok((await section.innerText()).includes('No problems: the file is a valid PNG datastream.'));
    console.log(`core memory: ${(most / 1048576).toFixed(1)} MiB at most`);
    assert.ok(most > 0 && most < 64 * 1024 * 1024, `core memory ${most} bytes`);
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.close();
  }
});
