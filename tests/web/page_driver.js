// What the web page's tests share: the page served from 127.0.0.1 (or opened
// from its folder), Debian's chromium driven through playwright-core, the
// page read as a person reads it (roles and names), pngchunk-cli run on the
// same files, and the PNG files the tests make.
//
// Environment (set by tests/web/CMakeLists.txt): PNGCHUNK_WEB_PAGE, the built
// page's folder; PNGCHUNK_CLI_PROGRAM; PNGCHUNK_NODE_MODULES, where
// playwright-core was installed; PNGCHUNK_CHROMIUM (default /usr/bin/chromium).
'use strict';

const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');

const { chromium } = require(path.join(process.env.PNGCHUNK_NODE_MODULES, 'playwright-core'));

const pageFolder = process.env.PNGCHUNK_WEB_PAGE;
const cliProgram = process.env.PNGCHUNK_CLI_PROGRAM;
const sample = path.join(__dirname, '..', '..', 'samples', 'sample.png');

// --- Files ------------------------------------------------------------------------

function scratchFolder() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'pngchunk-web-'));
  process.on('exit', () => fs.rmSync(folder, { recursive: true, force: true }));
  return folder;
}

function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'latin1'), Buffer.from(data)]);
  const framed = Buffer.alloc(12 + data.length);
  framed.writeUInt32BE(data.length, 0);
  body.copy(framed, 4);
  framed.writeUInt32BE(zlib.crc32(body), 8 + data.length);
  return framed;
}

const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

function imageHeader(width, height, bitDepth, colourType) {
  const data = Buffer.alloc(13);
  data.writeUInt32BE(width, 0);
  data.writeUInt32BE(height, 4);
  data[8] = bitDepth;
  data[9] = colourType;
  return data;
}

// A greyscale 8-bit image of `width` x `height`, its rows unfiltered, as
// chunks from IHDR to IEND; `extra` chunks go before IDAT.
function greyImage(width, height, extra = [], level = 6) {
  const raw = Buffer.alloc((width + 1) * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) raw[y * (width + 1) + 1 + x] = (x * 7 + y * 3) & 0xff;
  }
  return Buffer.concat([signature, chunk('IHDR', imageHeader(width, height, 8, 0)), ...extra,
                        chunk('IDAT', zlib.deflateSync(raw, { level })), chunk('IEND', Buffer.alloc(0))]);
}

function writeFile(folder, name, bytes) {
  const file = path.join(folder, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// --- pngchunk-cli ----------------------------------------------------------------------

function cli(args, environment = {}) {
  const run = childProcess.spawnSync(cliProgram, args, {
    env: { ...process.env, LANGUAGE: '', LC_ALL: 'C.UTF-8', ...environment },
    maxBuffer: 1 << 30
  });
  return { status: run.status, stdout: run.stdout, stderr: run.stderr.toString() };
}

function cliJson(args, environment) {
  return JSON.parse(cli(args, environment).stdout.toString());
}

// --- The page ----------------------------------------------------------------------------

// Serves the page's folder on 127.0.0.1, as any static host would, and
// keeps every path asked for.
async function servePage() {
  const asked = [];
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname).replace(/^\/+/, '') || 'index.html';
    asked.push(name);
    const file = path.join(pageFolder, path.basename(name));
    if (name.includes('/') || !fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    response.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/`;
  return { url, asked, close: () => new Promise((resolve) => server.close(resolve)) };
}

async function launchBrowser() {
  // chromium refuses to run as root with its sandbox.
  const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
  return chromium.launch({ executablePath: process.env.PNGCHUNK_CHROMIUM || '/usr/bin/chromium', args });
}

// A new page at `url`, with every request it and its worker make kept in
// `requests`, and every error of its scripts failing the test.
async function openPage(browser, url, options = {}) {
  const context = await browser.newContext({ acceptDownloads: true, locale: options.locale || 'en-US',
                                             viewport: options.viewport || { width: 1200, height: 900 },
                                             colorScheme: options.colorScheme || 'light' });
  const page = await context.newPage();
  const requests = [];
  const errors = [];
  context.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  // File choosers are caught from the start: asked for only when awaited, the
  // browser may show its own before the catching begins.
  page.on('filechooser', () => {});
  await page.goto(url);
  return { context, page, requests, errors };
}

// Opens files as a person does: the "Open PNG files" button, then the
// browser's file chooser. `files` are paths or {name, mimeType, buffer}.
async function chooseFiles(page, files, buttonName = 'Open PNG files') {
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: buttonName, exact: true }).click();
  await (await chooser).setFiles(files);
}

// The section of the file named `name`, once the page has done its work on it.
async function fileSection(page, name, timeout = 30000) {
  const section = page.getByRole('region', { name, exact: true });
  await section.waitFor({ timeout });
  await page.waitForFunction((element) => element.getAttribute('aria-busy') === 'false',
                             await section.elementHandle(), { timeout });
  return section;
}

async function tableRows(table) {
  return table.locator('tbody tr').evaluateAll((rows) =>
    rows.map((row) => Array.from(row.cells, (cell) => cell.textContent)));
}

async function chunkTable(section) {
  return tableRows(section.getByRole('table', { name: /^The chunks of / }));
}

async function problemRows(section) {
  const table = section.getByRole('table', { name: /^What check finds in |の検査結果$/ });
  return (await table.count()) === 0 ? [] : tableRows(table);
}

// A chunk type as the page shows it, from the JSON of pngchunk-cli (a byte
// outside printable ASCII comes as a \u00XX escape there, as \xNN here).
function shownType(type) {
  return Array.from(type, (c) => {
    const code = c.charCodeAt(0);
    return code >= 0x20 && code <= 0x7e ? c : '\\x' + code.toString(16).padStart(2, '0');
  }).join('');
}

// The chunk table as `list --json` gives it.
function expectedChunkRows(listed) {
  return listed.chunks.map((c) => [String(c.index), String(c.offset), shownType(c.type), String(c.length),
                                   c.crc.toString(16).toUpperCase().padStart(8, '0') + (c.crc_ok ? ' ok' : ' bad')]);
}

// The problem table as `check --json` gives it: errors and warnings in the
// order found, which the JSON keeps apart.
function expectedProblems(checked, words = { error: 'error', warning: 'warning' }) {
  const row = (severity) => (p) => [words[severity], p.code,
    p.chunk !== null ? `chunk ${p.chunk} ${shownType(p.type)} at offset ${p.offset}`
                     : p.offset !== null ? `at offset ${p.offset}` : 'the file', p.message];
  return { errors: checked.errors.map(row('error')), warnings: checked.warnings.map(row('warning')) };
}

function splitProblems(rows, words = { error: 'error', warning: 'warning' }) {
  return { errors: rows.filter((r) => r[0] === words.error), warnings: rows.filter((r) => r[0] === words.warning) };
}

// Every request of the page is for its own files: the page, its scripts and
// style, and the blob: URLs it makes itself (its worker, a preview, a download).
function assertOnlyOwnRequests(requests, origin) {
  const foreign = requests.filter((url) => !url.startsWith(origin) && !url.startsWith('blob:'));
  assert.deepEqual(foreign, [], 'requests beyond the page\'s own files');
}

module.exports = {
  assert, chunk, cli, cliJson, chooseFiles, chunkTable, expectedChunkRows, expectedProblems, fileSection,
  greyImage, imageHeader, launchBrowser, openPage, pageFolder, problemRows, sample, scratchFolder, servePage,
  shownType, signature, splitProblems, tableRows, writeFile, assertOnlyOwnRequests
};
