// The page's text entries against pngchunk-cli text --json: every form
// (tEXt, zTXt, iTXt with a language and a translated keyword), a workflow of
// JSON shown as a foldable tree, a long value shown in part, the copy
// button, a text that cannot be read; and a hostile file whose keyword and
// text hold HTML and script, which the page shows as text and never runs.
'use strict';

const test = require('node:test');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const d = require('./page_driver');
const { assert } = d;

test('text entries as pngchunk-cli text reads them; hostile text shown as text', async () => {
  const folder = d.scratchFolder();
  const texts = path.join(folder, 'texts.png');
  const workflow = { nodes: Array.from({ length: 3000 }, (_, i) => ({ id: i, type: 'KSampler', inputs: { seed: i * 7, cfg: 7.5 } })),
                     links: [[1, 2, 0], [2, 3, 1]], version: 0.4 };
  fs.writeFileSync(path.join(folder, 'workflow.json'), JSON.stringify(workflow));
  fs.writeFileSync(path.join(folder, 'long.txt'), 'line of a long value\n'.repeat(5000));
  const steps = [
    ['text', d.sample, '--set', 'Title=Harbour at dusk', '-o', texts],
    ['text', texts, '--set', 'Description=夕暮れの港', '--lang', 'ja', '-i'],
    ['text', texts, '--set-file', `workflow=${path.join(folder, 'workflow.json')}`, '--compress', '--itxt', '-i'],
    ['text', texts, '--set-file', `Comment=${path.join(folder, 'long.txt')}`, '--compress', '-i'],
  ];
  for (const args of steps) assert.equal(d.cli(args).status, 0, args.join(' '));
  // An iTXt with a translated keyword, and a zTXt whose stream is damaged.
  const itxt = Buffer.concat([Buffer.from('Author\0\0\0en\0Verfasser\0', 'latin1'), Buffer.from('Ann')]);
  const broken = Buffer.concat([Buffer.from('Broken\0\0', 'latin1'), zlib.deflateSync(Buffer.from('lost text')).subarray(0, 6)]);
  const more = path.join(folder, 'more.png');
  fs.writeFileSync(more, d.greyImage(4, 4, [d.chunk('iTXt', itxt), d.chunk('zTXt', broken)]));

  const hostileKeyword = '<script>document.title="pwned"</script>';
  const hostileText = '<img src=x onerror="document.title=\'pwned\'"><b>bold?</b>';
  const hostile = path.join(folder, '<img src=x onerror=alert(1)>.png');
  fs.writeFileSync(hostile, d.greyImage(4, 4, [d.chunk('tEXt', Buffer.from(`${hostileKeyword}\0${hostileText}`, 'latin1'))]));

  const server = await d.servePage();
  const browser = await d.launchBrowser();
  try {
    const { context, page, errors } = await d.openPage(browser, server.url);
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url });
    let dialogs = 0;
    page.on('dialog', (dialog) => { dialogs++; dialog.dismiss(); });
    await d.chooseFiles(page, [texts, more, hostile]);

    for (const file of [texts, more, hostile]) {
      const section = await d.fileSection(page, path.basename(file));
      const region = section.getByRole('region', { name: 'Text', exact: true });
      const expected = d.cliJson(['text', '--json', file]).texts;
      const entries = region.getByRole('article');
      assert.equal(await entries.count(), expected.length, path.basename(file));
      for (let i = 0; i < expected.length; i++) {
        const want = expected[i];
        const entry = entries.nth(i);
        assert.equal(await entry.getByRole('heading').textContent(), want.keyword);
        const facts = await entry.locator('dl').innerText();
        assert.ok(facts.includes(`${want.type}, ${want.compressed ? 'compressed' : 'not compressed'}`), facts);
        assert.ok(facts.includes(String(want.chunk)), facts);
        if (want.language) assert.ok(facts.includes(`Language\n${want.language}`) || facts.includes(want.language), facts);
        if (want.translated_keyword) assert.ok(facts.includes(want.translated_keyword), facts);
        if (want.error !== undefined) {
          assert.ok((await entry.innerText()).includes(`This text cannot be read: ${want.error}`), want.error);
        } else {
          const length = `${Buffer.byteLength(want.text).toLocaleString('en-US')} bytes of UTF-8`;
          assert.ok((await entry.innerText()).includes(length), `${want.keyword}: ${length}`);
        }
      }
    }

    const section = await d.fileSection(page, 'texts.png');
    const region = section.getByRole('region', { name: 'Text', exact: true });
    const expected = d.cliJson(['text', '--json', texts]).texts;

    // The workflow: a tree whose nodes open on demand, and its exact text on request.
    const flow = region.getByRole('article', { name: 'workflow' });
    const tree = flow.locator('details').first();
    assert.equal(await tree.getAttribute('open'), '');
    const nodes = tree.locator(':scope > .json-children > details').filter({ hasText: /^"nodes"/ });
    assert.match(await nodes.locator('summary').first().textContent(), /3,000 items/);
    assert.equal(await nodes.locator('.json-leaf, details').count(), 0, 'members are made when opened');
    await nodes.locator('summary').first().click();
    assert.equal(await nodes.locator(':scope > .json-children > details').count(), 1000);
    await flow.getByRole('button', { name: 'As text' }).click();
    await flow.getByRole('button', { name: /^Show all/ }).click();
    assert.ok(await flow.locator('pre').textContent() === expected.find((t) => t.keyword === 'workflow').text,
              'the workflow as text');

    // A long value is shown in part until asked for whole.
    const comment = region.getByRole('article', { name: 'Comment' });
    const long = expected.find((t) => t.keyword === 'Comment').text;
    assert.equal((await comment.locator('pre').textContent()).length, 20001);
    await comment.getByRole('button', { name: /^Show all/ }).click();
    assert.ok(await comment.locator('pre').textContent() === long, 'the long value whole');

    // The copy button puts the exact text on the clipboard.
    const description = region.getByRole('article', { name: 'Description' });
    await description.getByRole('button', { name: 'Copy the text of Description' }).click();
    await description.getByRole('status').filter({ hasText: 'Copied.' }).waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '夕暮れの港');

    // The hostile file: its name, keyword and text are text on the page,
    // and none of its markup became elements or ran.
    const evil = await d.fileSection(page, path.basename(hostile));
    const evilEntry = evil.getByRole('article');
    assert.equal(await evilEntry.getByRole('heading').textContent(), hostileKeyword);
    assert.equal(await evilEntry.locator('pre').textContent(), hostileText);
    assert.equal(await page.locator('main script, main img:not([alt^="The image of"]), main b').count(), 0);
    assert.equal(await page.title(), 'pngchunk: PNG chunks in your browser');
    assert.equal(dialogs, 0);
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.close();
  }
});
