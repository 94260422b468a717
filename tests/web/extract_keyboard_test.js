// Extract data: the download is byte for byte what pngchunk-cli extract
// writes, under a name the user may change and the page makes safe. The
// whole way from opening a file to the download is done again with the
// keyboard alone, the controls found by their exact names.
'use strict';

const test = require('node:test');
const fs = require('node:fs');
const path = require('node:path');
const d = require('./page_driver');
const { assert } = d;

async function downloaded(download) {
  const file = await download.path();
  return fs.readFileSync(file);
}

test('extracted data and its download name, as pngchunk-cli extract writes it', async () => {
  const folder = d.scratchFolder();
  const big = d.writeFile(folder, 'big.png', d.greyImage(600, 400, [], 0));
  const server = await d.servePage();
  const browser = await d.launchBrowser();
  try {
    const { page, errors } = await d.openPage(browser, server.url);
    // A name no download may carry as it is: folders, a control character,
    // a direction mark that would show "exe" as "png", Windows' reserved characters.
    const hostileName = '..\\..\\evil\u0007\u202Egnp.exe"<>|.png';
    const asPicked = (file, name = path.basename(file)) => ({ name, mimeType: 'image/png', buffer: fs.readFileSync(file) });
    await d.chooseFiles(page, [asPicked(d.sample), asPicked(big), asPicked(d.sample, hostileName)]);

    for (const [file, chunkNumber, type] of [[d.sample, 1, 'tEXt'], [d.sample, 3, 'IDAT'], [big, 1, 'IDAT']]) {
      const name = path.basename(file);
      const section = await d.fileSection(page, name);
      await section.getByRole('button', { name: `Chunk ${chunkNumber} ${type}`, exact: true }).click();
      // The dump is filled once the file's slice has been read: wait for it.
      const dumpBox = section.locator('pre.hex-dump');
      await dumpBox.filter({ hasText: /\S/ }).waitFor();
      const dump = await dumpBox.textContent();
      const expected = d.cli(['extract', file, String(chunkNumber)]).stdout;
      assert.equal(dump.split('\n')[0].slice(10, 57).trim(),
                   Array.from(expected.subarray(0, 16), (b) => b.toString(16).padStart(2, '0')).join(' '));
      await section.getByRole('button', { name: 'Extract data', exact: true }).click();
      const field = section.getByRole('textbox', { name: 'File name' });
      assert.equal(await field.inputValue(), `${name.replace(/\.png$/, '')}-chunk${chunkNumber}-${type}.bin`);
      const saving = page.waitForEvent('download');
      await section.getByRole('button', { name: 'Download', exact: true }).click();
      const download = await saving;
      assert.equal(download.suggestedFilename(), await field.inputValue());
      assert.ok((await downloaded(download)).equals(expected), `${name} chunk ${chunkNumber}: the same bytes`);
    }

    // The hostile name: its download name has no folder, no control or
    // direction character, and none of the characters Windows refuses.
    const evil = await d.fileSection(page, hostileName);
    await evil.getByRole('button', { name: 'Chunk 0 IHDR', exact: true }).click();
    await evil.getByRole('button', { name: 'Extract data', exact: true }).click();
    const saving = page.waitForEvent('download');
    await evil.getByRole('button', { name: 'Download', exact: true }).click();
    const suggested = (await saving).suggestedFilename();
    assert.doesNotMatch(suggested, /[\/\\\u0000-\u001f\u202e"<>|]/);
    assert.match(suggested, /-chunk0-IHDR\.bin$/);
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.close();
  }
});

test('the keyboard alone: open, Strict, select a chunk, extract and download under a typed name', async () => {
  const server = await d.servePage();
  const browser = await d.launchBrowser();
  try {
    const { page, errors } = await d.openPage(browser, server.url);
    // Tab moves to a control, named as the page names it for everyone.
    async function tabTo(role, name) {
      for (let i = 0; i < 60; i++) {
        await page.keyboard.press('Tab');
        const focused = await page.evaluate(() => {
          const element = document.activeElement;
          const label = element.getAttribute('aria-label') || (element.labels && element.labels[0] && element.labels[0].textContent) ||
                        element.textContent;
          return { tag: element.tagName, type: element.type, name: label.trim() };
        });
        const roleOf = focused.tag === 'BUTTON' ? 'button' : focused.type === 'checkbox' ? 'checkbox'
          : focused.tag === 'INPUT' ? 'textbox' : focused.tag.toLowerCase();
        if (roleOf === role && focused.name === name) return;
      }
      assert.fail(`no ${role} "${name}" within 60 presses of Tab`);
    }

    await tabTo('button', 'Open PNG files');
    const chooser = page.waitForEvent('filechooser');
    await page.keyboard.press('Enter');
    await (await chooser).setFiles([d.sample]);
    const section = await d.fileSection(page, 'sample.png');

    // The focus is back on the button that opened the chooser; Strict is next.
    await tabTo('checkbox', 'Strict');
    await page.keyboard.press('Space');
    assert.equal(await page.getByRole('checkbox', { name: 'Strict', exact: true }).isChecked(), true);

    await tabTo('button', 'Chunk 2 pHYs');
    await page.keyboard.press('Enter');
    assert.equal(await section.getByRole('button', { name: 'Chunk 2 pHYs' }).getAttribute('aria-pressed'), 'true');
    await tabTo('button', 'Extract data');
    await page.keyboard.press('Enter');
    // The name field has the focus: a new name is typed over the offered one.
    await page.keyboard.press('Control+A');
    await page.keyboard.type('resolution.bin');
    await tabTo('button', 'Download');
    const saving = page.waitForEvent('download');
    await page.keyboard.press('Enter');
    const download = await saving;
    assert.equal(download.suggestedFilename(), 'resolution.bin');
    assert.ok((await downloaded(download)).equals(d.cli(['extract', d.sample, 'pHYs']).stdout));
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.close();
  }
});
