// The page's edits: each download is byte for byte what pngchunk-cli writes
// for the same operation (remove, strip, text --set and --delete, insert
// --at auto, end and N); refusals in pngchunk-cli's words, in English and
// in Japanese, and Force where --force lifts them; the edited copy shown as
// a file of its own; hostile keywords and texts shown as text only; and one
// edit done with the keyboard alone.
'use strict';

const test = require('node:test');
const fs = require('node:fs');
const path = require('node:path');
const d = require('./page_driver');
const { assert } = d;

// A still image with what strip removes and keeps, text in every form, and
// bytes after IEND.
function editedImage() {
  const text = (keyword, value) => d.chunk('tEXt', Buffer.from(`${keyword}\0${value}`, 'latin1'));
  const compressed = d.chunk('zTXt', Buffer.concat([Buffer.from('Comment\0\0', 'latin1'),
                                                    require('node:zlib').deflateSync(Buffer.from('made by hand'))]));
  const international = d.chunk('iTXt', Buffer.from('Title\0\0\0ja\0題名\0夕焼け', 'utf8'));
  const image = d.greyImage(8, 8, [d.chunk('gAMA', Buffer.from([0, 0, 0xb1, 0x8f])),
                                   d.chunk('pHYs', Buffer.from([0, 0, 0x0b, 0x13, 0, 0, 0x0b, 0x13, 1])),
                                   text('Author', 'A. N. Other'), compressed, international,
                                   d.chunk('prVt', Buffer.from('private'))]);
  return Buffer.concat([image, Buffer.from('trailing bytes')]);
}

// pngchunk-cli's output for `args` (its FILE first), written to a scratch file.
function cliOutput(folder, args, name) {
  const out = path.join(folder, `${name}.cli.png`);
  const run = d.cli([...args, '-o', out]);
  assert.equal(run.status, 0, `pngchunk-cli ${args.join(' ')}: ${run.stderr}`);
  return fs.readFileSync(out);
}

// The first line pngchunk-cli writes on standard error, without its name
// and the file's: the words the page shows.
function cliRefusal(args, file, environment) {
  const run = d.cli(args, environment);
  assert.notEqual(run.status, 0, `pngchunk-cli ${args.join(' ')} is refused`);
  const lines = run.stderr.split('\n').filter((line) => line && !/^Try |^詳しくは|--help/.test(line));
  return lines.map((line) => line.replace(/^pngchunk-cli: /, '').replace(`${file}: `, '')).join('\n');
}

// Carries out the edit `run` in the section of `name` and downloads the
// edited copy from its own section.
async function editAndDownload(page, name, run) {
  const section = await d.fileSection(page, name);
  await run(section);
  const editedName = name.replace(/\.png$/, '-edited.png');
  const edited = await d.fileSection(page, editedName);
  const field = edited.getByRole('textbox', { name: 'File name' }).first();
  assert.equal(await field.inputValue(), editedName);
  const saving = page.waitForEvent('download');
  await edited.getByRole('button', { name: 'Download', exact: true }).first().click();
  const download = await saving;
  assert.equal(download.suggestedFilename(), editedName);
  return { bytes: fs.readFileSync(await download.path()), section, edited };
}

async function fillText(section, keyword, value) {
  await section.getByRole('textbox', { name: 'Keyword', exact: true }).fill(keyword);
  await section.getByRole('textbox', { name: 'Value', exact: true }).fill(value);
}

async function chooseData(section, file) {
  await section.getByLabel('Data file', { exact: true }).setInputFiles(file);
}

async function mark(section, numbers) {
  for (const n of numbers) {
    await section.getByRole('checkbox', { name: new RegExp(`^Mark chunk ${n} `) }).check();
  }
}

test('every edit\'s download is what pngchunk-cli writes for the same operation', async () => {
  const folder = d.scratchFolder();
  const bytes = editedImage();
  const original = d.writeFile(folder, 'original.png', bytes);
  const data = d.writeFile(folder, 'data.bin', Buffer.from('inserted by the page'));
  const srgb = d.writeFile(folder, 'srgb.bin', Buffer.from([0]));
  const cases = [
    ['remove', ['remove', original, '2', '6'], (s) => mark(s, [2, 6]).then(() => s.getByRole('button', { name: 'Delete chunks', exact: true }).click())],
    ['strip', ['strip', original], (s) => s.getByRole('button', { name: 'Strip', exact: true }).click()],
    ['text-new', ['text', original, '--set', 'Software=pngchunk page'],
     (s) => fillText(s, 'Software', 'pngchunk page').then(() => s.getByRole('button', { name: 'Add text', exact: true }).click())],
    // Replacing keeps each chunk's form: zTXt compressed, iTXt with its language.
    ['text-ztxt', ['text', original, '--set', 'Comment=changed ✓'],
     (s) => fillText(s, 'Comment', 'changed ✓').then(() => s.getByRole('button', { name: 'Add text', exact: true }).click())],
    ['text-itxt', ['text', original, '--set', 'Title=朝焼け\nline two'],
     (s) => fillText(s, 'Title', '朝焼け\nline two').then(() => s.getByRole('button', { name: 'Add text', exact: true }).click())],
    ['text-delete', ['text', original, '--delete', 'Author'],
     (s) => fillText(s, 'Author', '').then(() => s.getByRole('button', { name: 'Delete text', exact: true }).click())],
    ['insert-auto', ['insert', original, 'sRGB', srgb, '--at', 'auto'], async (s) => {
      await s.getByRole('textbox', { name: 'Chunk type', exact: true }).fill('sRGB');
      await chooseData(s, srgb);
      await s.getByRole('button', { name: 'Insert chunk', exact: true }).click();
    }],
    ['insert-end', ['insert', original, 'teXt', data, '--at', 'end'], async (s) => {
      await s.getByRole('textbox', { name: 'Chunk type', exact: true }).fill('teXt');
      await chooseData(s, data);
      await s.getByRole('combobox', { name: 'Place', exact: true }).selectOption('end');
      await s.getByRole('button', { name: 'Insert chunk', exact: true }).click();
    }],
    ['insert-number', ['insert', original, 'teXt', data, '--at', '7'], async (s) => {
      await s.getByRole('textbox', { name: 'Chunk type', exact: true }).fill('teXt');
      await chooseData(s, data);
      await s.getByRole('combobox', { name: 'Place', exact: true }).selectOption('chunk');
      await s.getByRole('spinbutton', { name: 'Before chunk', exact: true }).fill('7');
      await s.getByRole('button', { name: 'Insert chunk', exact: true }).click();
    }]
  ];

  const server = await d.servePage();
  const browser = await d.launchBrowser();
  try {
    const { page, errors } = await d.openPage(browser, server.url);
    // One copy of the file for each edit, each its own section.
    await d.chooseFiles(page, cases.map(([name]) => ({ name: `${name}.png`, mimeType: 'image/png', buffer: bytes })));
    for (const [name, args, run] of cases) {
      const { bytes: got, section, edited } = await editAndDownload(page, `${name}.png`, run);
      const expected = cliOutput(folder, args, name);
      assert.ok(got.equals(expected), `${name}: the page's download is pngchunk-cli's output`);
      assert.ok(!got.equals(bytes), `${name}: the file changed`);
      assert.match(await section.getByRole('status').last().innerText(), /Done: the edited copy is/);
      // The edited copy is listed and checked as the file it is.
      const editedFile = d.writeFile(folder, `${name}-page.png`, got);
      assert.deepEqual((await d.chunkTable(edited)).map((c) => c.slice(0, 5)),
                       d.expectedChunkRows(d.cliJson(['list', '--json', editedFile])));
      const checked = d.cliJson(['check', '--json', editedFile]);
      assert.deepEqual(d.splitProblems(await d.problemRows(edited)), d.expectedProblems(checked));
    }
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.close();
  }
});

test('refusals in pngchunk-cli\'s words, Force where --force lifts them, and in Japanese', async () => {
  const folder = d.scratchFolder();
  const plain = d.greyImage(4, 4, [d.chunk('tEXt', Buffer.from('Author\0me'))]);
  const credentials = d.greyImage(4, 4, [d.chunk('tEXt', Buffer.from('Author\0me')),
                                         d.chunk('caBX', Buffer.from('signed manifest'))]);
  const data = d.writeFile(folder, 'data.bin', Buffer.from('x'));
  const files = { 'plain.png': plain, 'critical.png': plain, 'credentials.png': credentials, 'type.png': plain,
                  'place.png': plain, 'keyword.png': plain };
  for (const [name, bytes] of Object.entries(files)) d.writeFile(folder, name, bytes);
  const at = (name) => path.join(folder, name);
  const insertWith = (type, where, number) => async (s) => {
    await s.getByRole('textbox', { name: 'Chunk type', exact: true }).fill(type);
    await chooseData(s, data);
    await s.getByRole('combobox', { name: 'Place', exact: true }).selectOption(where);
    if (number !== undefined) await s.getByRole('spinbutton', { name: 'Before chunk', exact: true }).fill(number);
    await s.getByRole('button', { name: 'Insert chunk', exact: true }).click();
  };
  // name, the command, whether --force lifts it, what the page does
  const cases = [
    ['critical.png', ['remove', at('critical.png'), '2'], true,
     (s) => mark(s, [2]).then(() => s.getByRole('button', { name: 'Delete chunks', exact: true }).click())],
    // Any change that keeps the content credentials breaks their signature.
    ['credentials.png', ['remove', at('credentials.png'), '1'], true,
     (s) => mark(s, [1]).then(() => s.getByRole('button', { name: 'Delete chunks', exact: true }).click())],
    ['type.png', ['insert', at('type.png'), 'ABcD', data, '--at', 'auto'], true, insertWith('ABcD', 'auto')],
    ['place.png', ['insert', at('place.png'), 'teXt', data, '--at', '0'], false, insertWith('teXt', 'chunk', '0')],
    ['keyword.png', ['text', at('keyword.png'), '--set', ' bad=x'], false,
     (s) => fillText(s, ' bad', 'x').then(() => s.getByRole('button', { name: 'Add text', exact: true }).click())]
  ];
  const server = await d.servePage();
  const browser = await d.launchBrowser();
  try {
    const { page, errors } = await d.openPage(browser, server.url);
    await d.chooseFiles(page, cases.map(([name]) => at(name)));
    for (const [name, args, lifted, run] of cases) {
      const section = await d.fileSection(page, name);
      await run(section);
      const result = section.locator('.edit-result');
      await result.filter({ hasText: /Not done/ }).waitFor();
      const words = await result.locator('.edit-words').textContent();
      assert.equal(words, cliRefusal([...args, '-o', path.join(folder, 'refused.png')], at(name)), name);
      assert.equal(await result.getByText('Tick Force, above, to make this edit anyway.').count(),
                   lifted ? 1 : 0, `${name}: Force offered`);
      assert.equal(await page.getByRole('region', { name: name.replace(/\.png$/, '-edited.png'), exact: true }).count(), 0);
      if (!lifted) continue;
      // With Force, what --force writes.
      await section.getByRole('checkbox', { name: 'Force', exact: true }).check();
      const { bytes } = await editAndDownload(page, name, run);
      assert.ok(bytes.equals(cliOutput(folder, [...args, '--force'], name.replace(/\.png$/, ''))), `${name} with Force`);
    }
    assert.deepEqual(errors, []);

    // The Japanese page words a refusal as pngchunk-cli does in Japanese.
    const ja = await d.openPage(browser, server.url, { locale: 'ja-JP' });
    await d.chooseFiles(ja.page, [at('critical.png')], 'PNG ファイルを開く');
    const section = await d.fileSection(ja.page, 'critical.png');
    await section.getByRole('checkbox', { name: /^チャンク 2 IDAT/ }).check();
    await section.getByRole('button', { name: 'チャンクを削除', exact: true }).click();
    const result = section.locator('.edit-result');
    await result.filter({ hasText: /実行しませんでした/ }).waitFor();
    const expected = cliRefusal(['remove', at('critical.png'), '2', '-o', path.join(folder, 'refused.png')],
                                at('critical.png'), { LANGUAGE: 'ja' });
    assert.notEqual(expected, cliRefusal(['remove', at('critical.png'), '2', '-o', path.join(folder, 'refused.png')],
                                         at('critical.png')));
    assert.equal(await result.locator('.edit-words').textContent(), expected);
    // Switched to English in the page, the same refusal in English.
    await ja.page.getByRole('combobox', { name: '言語' }).selectOption('en');
    assert.equal(await result.locator('.edit-words').textContent(),
                 cliRefusal(['remove', at('critical.png'), '2', '-o', path.join(folder, 'refused.png')], at('critical.png')));
    assert.deepEqual(ja.errors, []);
  } finally {
    await browser.close();
    await server.close();
  }
});

test('a hostile keyword and text are shown as text only', async () => {
  const folder = d.scratchFolder();
  const file = d.writeFile(folder, 'plain.png', d.greyImage(4, 4));
  const keyword = '<img src onerror alert(1)><script>alert(2)</script>';
  const value = '<script>document.title="owned"</script><b>bold</b>';
  const server = await d.servePage();
  const browser = await d.launchBrowser();
  try {
    const { page, errors } = await d.openPage(browser, server.url);
    await d.chooseFiles(page, [file]);
    const { bytes, edited } = await editAndDownload(page, 'plain.png', (s) =>
      fillText(s, keyword, value).then(() => s.getByRole('button', { name: 'Add text', exact: true }).click()));
    assert.ok(bytes.equals(cliOutput(folder, ['text', file, '--set', `${keyword}=${value}`], 'hostile')));
    const entry = edited.getByRole('article', { name: keyword, exact: true });
    await entry.waitFor();
    assert.ok((await entry.innerText()).includes(value));
    assert.equal(await page.locator('#files img:not(.preview img), #files script, #files b').count(), 0);
    assert.notEqual(await page.title(), 'owned');
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.close();
  }
});

test('the keyboard alone: Strip, then the edited copy downloaded under a typed name', async () => {
  const folder = d.scratchFolder();
  const file = d.writeFile(folder, 'keys.png', editedImage());
  const server = await d.servePage();
  const browser = await d.launchBrowser();
  try {
    const { page, errors } = await d.openPage(browser, server.url);
    await d.chooseFiles(page, [file]);
    await d.fileSection(page, 'keys.png');
    async function tabTo(name) {
      for (let i = 0; i < 80; i++) {
        await page.keyboard.press('Tab');
        const focused = await page.evaluate(() => {
          const element = document.activeElement;
          return element.tagName === 'BUTTON' ? element.textContent.trim() : null;
        });
        if (focused === name) return;
      }
      assert.fail(`no button "${name}" within 80 presses of Tab`);
    }
    await tabTo('Strip');
    await page.keyboard.press('Enter');
    const edited = await d.fileSection(page, 'keys-edited.png');
    // The edited copy's name field has the focus: a new name is typed over it.
    assert.equal(await page.evaluate(() => document.activeElement.value), 'keys-edited.png');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('clean.png');
    await tabTo('Download');
    const saving = page.waitForEvent('download');
    await page.keyboard.press('Enter');
    const download = await saving;
    assert.equal(download.suggestedFilename(), 'clean.png');
    assert.ok(fs.readFileSync(await download.path()).equals(cliOutput(folder, ['strip', file], 'keys')));
    assert.ok(await edited.isVisible());
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.close();
  }
});
