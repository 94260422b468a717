// Times list, check and strip of a 256 MiB PNG in the web page (in Debian's
// chromium, headless) against pngchunk-cli on the same file, and reports
// the core's WebAssembly memory. Prints figures; asserts nothing.
// Usage: node web_bench.js PAGE_FOLDER PNGCHUNK_CLI NODE_MODULES [ROUNDS]
'use strict';

const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');

const [pageFolder, cliProgram, nodeModules, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText || 3);
const { chromium } = require(path.join(nodeModules, 'playwright-core'));

function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const framed = Buffer.alloc(12 + data.length);
  framed.writeUInt32BE(data.length, 0);
  body.copy(framed, 4);
  framed.writeUInt32BE(zlib.crc32(body), 8 + data.length);
  return framed;
}

// An RGB image 4096 pixels wide whose rows are noise with a gradient, so
// that deflate keeps it near its raw size, in IDAT chunks of 1 MiB.
function makeImage(file) {
  const width = 4096;
  const height = 27300;
  const rowBytes = width * 3 + 1;
  const raw = Buffer.alloc(rowBytes * height);
  let seed = 2463534242;
  for (let y = 0; y < height; y++) {
    raw[y * rowBytes] = 1;  // Sub
    for (let i = 1; i < rowBytes; i++) {
      seed ^= seed << 13; seed ^= seed >>> 17; seed ^= seed << 5;
      raw[y * rowBytes + i] = (seed & 0x1f) + ((i + y) & 0x3f);
    }
  }
  const stream = zlib.deflateSync(raw, { level: 6 });
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  const out = fs.openSync(file, 'w');
  fs.writeSync(out, Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
  fs.writeSync(out, chunk('IHDR', header));
  for (let at = 0; at < stream.length; at += 1 << 20) fs.writeSync(out, chunk('IDAT', stream.subarray(at, at + (1 << 20))));
  fs.writeSync(out, chunk('IEND', Buffer.alloc(0)));
  fs.closeSync(out);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function timeCli(args) {
  const started = process.hrtime.bigint();
  childProcess.spawnSync(cliProgram, args, { stdio: 'ignore' });
  return Number(process.hrtime.bigint() - started) / 1e9;
}

(async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'pngchunk-web-bench-'));
  const file = path.join(folder, 'large.png');
  try {
    makeImage(file);
    const size = fs.statSync(file).size;
    const browser = await chromium.launch({ executablePath: '/usr/bin/chromium',
                                            args: process.getuid() === 0 ? ['--no-sandbox'] : [] });
    const page = await browser.newPage();
    await page.goto('file://' + path.join(pageFolder, 'index.html'));
    // The page's own worker script, started as the page starts it, given
    // the jobs the page gives it, each timed from its sending to its answer.
    await page.evaluate(() => {
      const input = document.createElement('input');
      input.type = 'file';
      input.id = 'bench-file';
      document.body.append(input);
    });
    await page.locator('#bench-file').setInputFiles(file);
    await page.evaluate(() => new Promise((resolve) => {
      const source = '(' + pngchunkWorker.toString() + ')()';
      window.benchWorker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
      window.benchWorker.onmessage = (event) => { if (event.data.type === 'ready') resolve(); };
    }));
    const worker = page.workers()[0];
    const results = { list: [], check: [], strip: [], read: [] };
    for (let round = 0; round < rounds; round++) {
      // The floor: the same file only read in the browser, 16 MiB at a time.
      results.read.push(await page.evaluate(() => new Promise((resolve) => {
        const source = `onmessage = (e) => { const file = e.data; const reader = new FileReaderSync();
          const started = performance.now();
          for (let at = 0; at < file.size; at += 16 << 20) reader.readAsArrayBuffer(file.slice(at, at + (16 << 20)));
          postMessage((performance.now() - started) / 1000); };`;
        const reading = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
        reading.onmessage = (event) => { reading.terminate(); resolve(event.data); };
        reading.postMessage(document.querySelector('#bench-file').files[0]);
      })));
      for (const kind of ['list', 'check', 'strip']) {
        results[kind].push(await page.evaluate((job) => new Promise((resolve) => {
          const file = document.querySelector('#bench-file').files[0];
          const started = performance.now();
          window.benchWorker.onmessage = (event) => {
            if (event.data.type === 'done' || event.data.type === 'failed') resolve((performance.now() - started) / 1000);
          };
          // strip is the page's edit: its answer holds the edited file as a Blob.
          const edit = job === 'strip' ? { op: 'strip', force: false } : null;
          window.benchWorker.postMessage({ id: 1, kind: job === 'strip' ? 'edit' : job, file, edit,
                                           maxSize: 256 * 1024 * 1024 });
        }), kind));
      }
    }
    const memory = await worker.evaluate(() => self.pngchunkMemory());
    await browser.close();
    const cli = { list: [], check: [], strip: [] };
    const stripped = path.join(folder, 'stripped.png');
    for (let round = 0; round < rounds; round++) {
      cli.list.push(timeCli(['list', file]));
      cli.check.push(timeCli(['check', file]));
      cli.strip.push(timeCli(['strip', '-q', file, '-o', stripped]));
    }
    console.log(`web page on a ${(size / 1048576).toFixed(0)} MiB PNG (${rounds} rounds, medians, seconds)`);
    console.log('| case | page | pngchunk-cli | page / cli |');
    console.log('|---|---|---|---|');
    for (const kind of ['list', 'check', 'strip']) {
      const a = median(results[kind]);
      const b = median(cli[kind]);
      console.log(`| ${kind} | ${a.toFixed(3)} | ${b.toFixed(3)} | ${(a / b).toFixed(2)} |`);
    }
    console.log(`| reading the file in the page (the floor) | ${median(results.read).toFixed(3)} | | |`);
    console.log(`core memory after: ${(memory / 1048576).toFixed(1)} MiB`);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
})();
