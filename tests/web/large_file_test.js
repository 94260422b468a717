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

test('a strip of a 320 MiB PNG within the memory bound, byte for byte as pngchunk-cli strips it', async () => {
  const folder = d.scratchFolder();
  // One IDAT of 320 MiB of zeros, written sparse: cheap to make, and every
  // byte of it still read by the list's CRC check and copied by the download.
  const size = 320 * 1024 * 1024;
  const file = path.join(folder, 'sparse.png');
  const out = fs.openSync(file, 'w');
  const head = Buffer.concat([d.signature, d.chunk('IHDR', d.imageHeader(64, 64, 8, 0)),
                              d.chunk('tEXt', Buffer.from('Comment\0goes')), Buffer.alloc(8)]);
  head.writeUInt32BE(size, head.length - 8);
  head.write('IDAT', head.length - 4, 'latin1');
  fs.writeSync(out, head);
  let crc = zlib.crc32(Buffer.from('IDAT'));
  const zeros = Buffer.alloc(16 << 20);
  for (let left = size; left > 0; left -= zeros.length) crc = zlib.crc32(zeros.subarray(0, Math.min(left, zeros.length)), crc);
  const tail = Buffer.concat([Buffer.alloc(4), d.chunk('tIME', Buffer.from([7, 234, 12, 14, 19, 0, 0])),
                              d.chunk('IEND', Buffer.alloc(0)), Buffer.from('after the end')]);
  tail.writeUInt32BE(crc >>> 0, 0);
  fs.writeSync(out, tail, 0, tail.length, head.length + size);
  fs.closeSync(out);

  const server = await d.servePage();
  const browser = await d.launchBrowser();
  try {
    const { page, errors } = await d.openPage(browser, server.url);
    await d.chooseFiles(page, [file]);
    const section = await d.fileSection(page, 'sparse.png', 240000);
    const worker = page.workers()[0];
    let most = 0;
    const sampling = setInterval(async () => {
      try { most = Math.max(most, await worker.evaluate(() => self.pngchunkMemory())); } catch (error) { /* between jobs */ }
    }, 100);
    const started = Date.now();
    await section.getByRole('button', { name: 'Strip', exact: true }).click();
    const edited = page.getByRole('region', { name: 'sparse-edited.png', exact: true });
    await edited.getByRole('button', { name: 'Download', exact: true }).first().waitFor({ timeout: 240000 });
    console.log(`strip of ${(fs.statSync(file).size / 1048576).toFixed(0)} MiB in the page: ${((Date.now() - started) / 1000).toFixed(1)} s`);
    clearInterval(sampling);
    most = Math.max(most, await worker.evaluate(() => self.pngchunkMemory()));
    const saving = page.waitForEvent('download');
    await edited.getByRole('button', { name: 'Download', exact: true }).first().click();
    const downloaded = await (await saving).path();

    const expected = path.join(folder, 'stripped.png');
    assert.equal(d.cli(['strip', file, '-o', expected]).status, 0);
    const digest = (name) => require('node:crypto').createHash('sha256').update(fs.readFileSync(name)).digest('hex');
    assert.equal(fs.statSync(downloaded).size, fs.statSync(expected).size);
    assert.equal(digest(downloaded), digest(expected));
    console.log(`core memory while stripping: ${(most / 1048576).toFixed(1)} MiB at most`);
    assert.ok(most > 0 && most < 64 * 1024 * 1024, `core memory ${most} bytes`);
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.close();
  }
});
