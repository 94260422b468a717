// The page: opens files, sends them to the worker (pngchunk-core.js, the
// core of pngchunk-cli in WebAssembly) and shows what it finds. Every PNG
// rule is the core's; this script handles the files, the page and the worker.
//
// Files are hostile: whatever comes from one (names, chunk types, keywords,
// texts) reaches the page as text only (textContent, attribute values),
// never as HTML.
'use strict';

(function () {
  var TEXTS = PNGCHUNK_TEXTS;
  // --max-size of pngchunk-cli: the most a compressed text may inflate to.
  var MOST_INFLATED = 256 * 1024 * 1024;
  var SHOWN_ROWS = 1000;            // chunk rows shown at first, and added by "more"
  var FIRST_BYTES = 256;            // of a selected chunk's data
  var SHOWN_TEXT = 20000;           // characters of a text shown before "Show all"
  var MOST_JSON = 64 * 1024 * 1024; // bytes of a text tried as JSON
  var MOST_PREVIEW_PIXELS = 40e6;

  var state = {
    language: chooseLanguage(),
    strict: false,
    files: [],
    worker: null,
    ready: false,
    pending: new Map(),  // job id -> job, in the order sent
    nextJob: 1
  };

  // --- Texts and languages --------------------------------------------------------

  function chooseLanguage() {
    try {
      var kept = localStorage.getItem('pngchunk-language');
      if (kept === 'en' || kept === 'ja') return kept;
    } catch (error) { /* storage refused: the browser's languages decide */ }
    var languages = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || 'en'];
    for (var i = 0; i < languages.length; i++) {
      var tag = String(languages[i]).toLowerCase();
      if (tag === 'ja' || tag.indexOf('ja-') === 0) return 'ja';
      if (tag === 'en' || tag.indexOf('en-') === 0) return 'en';
    }
    return 'en';
  }

  function text(key, values) {
    var format = TEXTS[state.language][key];
    return String(format).replace(/\{(\d+)\}/g, function (all, n) {
      return values && values[n] !== undefined ? String(values[n]) : all;
    });
  }

  // An element whose text is the page's own: worded again when the language changes.
  function setText(element, key, values) {
    element.dataset.t = key;
    if (values) element.dataset.values = JSON.stringify(values);
    else delete element.dataset.values;
    element.textContent = text(key, values);
    return element;
  }

  // An attribute (aria-label, alt, title) of the page's own words.
  function setTextAttribute(element, attribute, key, values) {
    element.dataset.tAttribute = attribute;
    element.dataset.tAttributeKey = key;
    element.dataset.tAttributeValues = JSON.stringify(values || []);
    element.setAttribute(attribute, text(key, values));
    return element;
  }

  // An element whose text comes from the core, worded in both languages.
  function setWords(element, words) {
    element.dataset.en = words.en;
    element.dataset.ja = words.ja;
    element.textContent = words[state.language];
    return element;
  }

  function wordsOf(words) {
    return words[state.language];
  }

  function applyLanguage() {
    document.documentElement.lang = state.language;
    document.title = text('title');
    document.querySelectorAll('[data-t]').forEach(function (element) {
      element.textContent = text(element.dataset.t, element.dataset.values ? JSON.parse(element.dataset.values) : null);
    });
    document.querySelectorAll('[data-t-attribute]').forEach(function (element) {
      element.setAttribute(element.dataset.tAttribute,
                           text(element.dataset.tAttributeKey, JSON.parse(element.dataset.tAttributeValues)));
    });
    document.querySelectorAll('[data-en]').forEach(function (element) {
      element.textContent = element.dataset[state.language];
    });
    state.files.forEach(function (entry) {
      renderOverview(entry);
      renderVerdict(entry);
    });
    document.getElementById('language').value = state.language;
  }

  function grouped(number) {
    return Number(number).toLocaleString(state.language === 'ja' ? 'ja-JP' : 'en-US');
  }

  function element(name, className, parent) {
    var made = document.createElement(name);
    if (className) made.className = className;
    if (parent) parent.appendChild(made);
    return made;
  }

  // A chunk type as text: printable ASCII as it is, any other byte as \xNN.
  function typeText(bytes) {
    return bytes.map(function (byte) {
      return byte >= 0x20 && byte <= 0x7e ? String.fromCharCode(byte)
                                          : '\\x' + byte.toString(16).padStart(2, '0');
    }).join('');
  }

  function hex32(value) {
    return value.toString(16).toUpperCase().padStart(8, '0');
  }

  // A name a download may carry: no folder, no control or direction
  // character, none of the characters Windows refuses, not a device name.
  function safeFileName(name, fallback) {
    var safe = String(name)
      .replace(/[\u0000-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, '')
      .replace(/[\/\\:*?"<>|]/g, '_')
      .replace(/^[\s.]+|[\s.]+$/g, '');
    if (/^(con|prn|aux|nul|com\d|lpt\d)(\.|$)/i.test(safe)) safe = '_' + safe;
    if (safe.length > 200) {
      var dot = safe.lastIndexOf('.');
      var extension = dot > 0 && safe.length - dot <= 10 ? safe.slice(dot) : '';
      safe = safe.slice(0, 200 - extension.length) + extension;
    }
    return safe || fallback;
  }

  function stem(name) {
    return String(name).replace(/\.png$/i, '');
  }

  // --- The worker -------------------------------------------------------------------

  function startWorker() {
    var source = '(' + pngchunkWorker.toString() + ')()';
    var url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    var worker = new Worker(url);
    state.worker = worker;
    state.ready = false;
    worker.onmessage = function (event) {
      var message = event.data;
      if (message.type === 'ready') {
        state.ready = true;
        URL.revokeObjectURL(url);
        return;
      }
      if (message.type === 'unusable') {
        coreUnusable();
        return;
      }
      var job = state.pending.get(message.id);
      if (!job) return;
      if (message.type === 'progress') {
        if (job.progress) job.progress(message.done, message.total);
      } else if (message.type === 'rows') {
        if (job.rows) job.rows(message.rows);
      } else if (message.type === 'text') {
        if (job.text) job.text(message.entry);
      } else if (message.type === 'done') {
        state.pending.delete(message.id);
        job.done(message.result);
      } else if (message.type === 'failed') {
        state.pending.delete(message.id);
        job.failed(message.message);
        restartWorker();
      }
    };
    worker.onerror = function (event) {
      event.preventDefault();
      if (!state.ready) {
        coreUnusable();
        return;
      }
      var first = state.pending.values().next().value;
      if (first) {
        state.pending.delete(first.id);
        first.failed(event.message || 'error');
      }
      restartWorker();
    };
  }

  // After the core stopped (out of memory): a new worker takes the jobs left.
  function restartWorker() {
    state.worker.terminate();
    startWorker();
    state.pending.forEach(post);
  }

  function coreUnusable() {
    var note = document.getElementById('core-status');
    setText(note, 'coreUnusable');
    note.hidden = false;
    state.pending.forEach(function (job) { job.failed('unusable'); });
    state.pending.clear();
  }

  // Sends a job; `job` has kind, file and the handlers done, failed, and
  // optionally progress, rows, text.
  function send(job) {
    job.id = state.nextJob++;
    state.pending.set(job.id, job);
    post(job);
  }

  function post(job) {
    state.worker.postMessage({ id: job.id, kind: job.kind, file: job.file, maxSize: MOST_INFLATED,
                               edit: job.edit || null, data: job.data || null });
  }

  // --- A file's section ---------------------------------------------------------------

  function openFiles(fileList) {
    var added = Array.prototype.slice.call(fileList).map(function (file) { return addFile(file, null); });
    // Every listing first, then the checks, then the texts: what is quick to
    // see comes first for every file.
    added.forEach(list);
    added.forEach(check);
    added.forEach(readTexts);
    if (added.length > 0) document.getElementById('hint').classList.add('hint-small');
  }

  // `from`: the entry an edit made this file from, whose section it follows.
  function addFile(file, from) {
    var number = state.files.length + 1;
    var entry = { number: number, file: file, chunks: [], shownRows: 0, list: null, check: null,
                  texts: [], textsDone: false, selected: null, busy: 0, marked: new Set() };
    state.files.push(entry);
    var id = 'file-' + number;
    var section = element('section', 'file', document.getElementById('files'));
    if (from) from.section.after(section);
    section.id = id;
    section.setAttribute('aria-labelledby', id + '-name');
    var heading = element('h2', 'file-name', section);
    heading.id = id + '-name';
    heading.textContent = file.name;
    entry.status = element('p', 'file-status', section);
    entry.status.setAttribute('role', 'status');
    entry.progress = element('progress', 'file-progress', section);
    entry.progress.hidden = true;
    setTextAttribute(entry.progress, 'aria-label', 'working', [file.name]);
    entry.section = section;
    if (from) buildEditedSave(entry, from);

    buildOverview(entry, id);
    buildChunks(entry, id);
    buildCheck(entry, id);
    buildTexts(entry, id);
    buildEdit(entry, id);
    return entry;
  }

  function subsection(entry, id, key) {
    var part = element('section', 'part part-' + key, entry.section);
    part.setAttribute('aria-labelledby', id + '-' + key);
    var heading = setText(element('h3', null, part), key);
    heading.id = id + '-' + key;
    return part;
  }

  function working(entry, key) {
    entry.busy++;
    entry.section.setAttribute('aria-busy', 'true');
    entry.progress.hidden = false;
    entry.progress.removeAttribute('value');
    setText(entry.status, key);
  }

  function idle(entry) {
    entry.busy--;
    if (entry.busy === 0) {
      entry.section.setAttribute('aria-busy', 'false');
      entry.progress.hidden = true;
      entry.status.textContent = '';
      delete entry.status.dataset.t;
    }
  }

  function showProgress(entry, done, total) {
    if (total > 0) {
      entry.progress.max = total;
      entry.progress.value = done;
    }
  }

  function failed(entry, message) {
    setText(entry.status, 'coreStopped', [message]);
    entry.status.classList.add('problem-note');
  }

  // --- Overview -----------------------------------------------------------------------

  function buildOverview(entry, id) {
    var part = subsection(entry, id, 'overview');
    var grid = element('div', 'overview-grid', part);
    entry.facts = element('dl', 'facts', grid);
    entry.previewBox = element('figure', 'preview', grid);
    entry.previewBox.hidden = true;
    renderOverview(entry);
  }

  function fact(list, key, value) {
    setText(element('dt', null, list), key);
    var dd = element('dd', null, list);
    dd.textContent = value;
    return dd;
  }

  function renderOverview(entry) {
    var list = entry.facts;
    list.textContent = '';
    fact(list, 'size', text('bytes', [grouped(entry.file.size)]));
    var header = entry.list && entry.list.header;
    if (entry.list && entry.list.png) {
      if (header) {
        fact(list, 'dimensions', text('pixels', [grouped(header.width), grouped(header.height)]));
        fact(list, 'bitDepth', String(header.bitDepth));
        var names = TEXTS[state.language].colourTypes;
        fact(list, 'colourType', names[header.colourType] !== undefined
          ? names[header.colourType] : text('colourTypeUnknown', [header.colourType]));
        fact(list, 'interlace', header.interlace === 0 ? text('interlaceNone')
          : header.interlace === 1 ? text('interlaceAdam7') : text('interlaceUnknown', [header.interlace]));
      } else {
        fact(list, 'dimensions', text('noHeader'));
      }
    }
    if (entry.check && entry.check.complete && entry.list && entry.list.png) {
      var animation = entry.check.animation;
      fact(list, 'animation', !animation ? text('animationNone')
        : animation.plays === 0 ? text('animationForever', [grouped(animation.frames)])
        : text('animationFrames', [grouped(animation.frames), grouped(animation.plays)]));
    }
    entry.verdictValue = fact(list, 'verdict', '');
    entry.verdictValue.className = 'verdict';
    renderVerdict(entry);
  }

  function renderVerdict(entry) {
    var target = entry.verdictValue;
    var check = entry.check;
    target.classList.remove('verdict-valid', 'verdict-warnings', 'verdict-invalid');
    if (!check) {
      target.textContent = text('verdictPending');
      return;
    }
    if (!check.complete) {
      target.textContent = text('verdictIncomplete');
      target.classList.add('verdict-invalid');
      return;
    }
    var valid = state.strict ? check.validStrict : check.valid;
    if (!valid) {
      target.textContent = text('verdictInvalid', [grouped(check.errors), grouped(check.warnings)]);
      target.classList.add('verdict-invalid');
    } else if (check.warnings > 0) {
      target.textContent = text('verdictWarnings', [grouped(check.warnings)]);
      target.classList.add('verdict-warnings');
    } else {
      target.textContent = text('verdictValid');
      target.classList.add('verdict-valid');
    }
  }

  function showPreview(entry) {
    var header = entry.list.header;
    var box = entry.previewBox;
    box.hidden = false;
    box.textContent = '';
    setText(element('figcaption', null, box), 'preview');
    if (!header) {
      box.hidden = true;
      return;
    }
    var pixels = header.width * header.height;
    if (pixels > MOST_PREVIEW_PIXELS) {
      setText(element('p', 'note', box), 'previewTooLarge', [grouped(pixels)]);
      return;
    }
    var image = element('img', null, box);
    image.decoding = 'async';
    setTextAttribute(image, 'alt', 'previewAlt', [entry.file.name]);
    image.addEventListener('load', function () {
      // A small image is shown larger, its pixels kept sharp.
      if (image.naturalWidth < 128 && image.naturalHeight < 128) image.classList.add('preview-small');
    });
    image.addEventListener('error', function () {
      image.remove();
      setText(element('p', 'note', box), 'previewFailed');
    });
    entry.previewUrl = URL.createObjectURL(entry.file);
    image.src = entry.previewUrl;
  }

  // --- Chunks -------------------------------------------------------------------------

  function buildChunks(entry, id) {
    var part = subsection(entry, id, 'chunks');
    entry.chunksPart = part;
    part.hidden = true;
    entry.chunkSummary = element('p', 'note', part);
    var wrap = element('div', 'table-wrap', part);
    var table = element('table', 'chunk-table', wrap);
    setText(element('caption', 'visually-hidden', table), 'chunksCaption', [entry.file.name]);
    var head = element('tr', null, element('thead', null, table));
    ['number', 'offset', 'type', 'length', 'crc', 'properties', 'meaning'].forEach(function (key) {
      var th = setText(element('th', 'col-' + key, head), key);
      th.scope = 'col';
    });
    entry.chunkRows = element('tbody', null, table);
    entry.moreRows = element('button', 'more', part);
    entry.moreRows.type = 'button';
    entry.moreRows.hidden = true;
    entry.moreRows.addEventListener('click', function () { showRows(entry, SHOWN_ROWS); });
    entry.stopped = element('p', 'note', part);
    entry.details = element('div', 'chunk-details', part);
    entry.details.hidden = true;
  }

  function list(entry) {
    working(entry, 'listing');
    send({
      kind: 'list', file: entry.file,
      progress: function (done, total) { showProgress(entry, done, total); },
      rows: function (rows) {
        Array.prototype.push.apply(entry.chunks, rows);
        if (entry.shownRows < SHOWN_ROWS) showRows(entry, SHOWN_ROWS - entry.shownRows);
      },
      done: function (result) {
        entry.list = result;
        idle(entry);
        listed(entry);
      },
      failed: function (message) { idle(entry); failed(entry, message); }
    });
  }

  function listed(entry) {
    var result = entry.list;
    renderOverview(entry);
    if (!result.png) {
      var note = element('p', 'problem-note', entry.section);
      entry.section.insertBefore(note, entry.status.nextSibling);
      if (entry.file.size === 0) setText(note, 'empty');
      else if (result.failure) setWords(note, result.failure);
      return;
    }
    showPreview(entry);
    entry.chunksPart.hidden = false;
    entry.editPart.hidden = false;
    setText(entry.chunkSummary, 'chunkCount', [grouped(entry.chunks.length)]);
    showRows(entry, 0);
    if (result.failure) {
      setWords(entry.stopped, result.failure);
      entry.stopped.classList.add('problem-note');
    } else if (result.stopped) {
      setWords(entry.stopped, result.stopped);
    }
  }

  function showRows(entry, count) {
    var end = Math.min(entry.chunks.length, entry.shownRows + count);
    var fragment = document.createDocumentFragment();
    for (var i = entry.shownRows; i < end; i++) fragment.appendChild(chunkRow(entry, entry.chunks[i]));
    entry.chunkRows.appendChild(fragment);
    entry.shownRows = end;
    var left = entry.chunks.length - end;
    entry.moreRows.hidden = left === 0 || !entry.list;
    if (left > 0) setText(entry.moreRows, 'moreChunks', [grouped(left)]);
  }

  function propertyWords(properties) {
    var cell = document.createElement('span');
    var keys = [properties & 1 ? 'ancillary' : 'critical', properties & 2 ? 'private' : 'public',
                properties & 8 ? 'safeToCopy' : 'unsafeToCopy'];
    if (properties & 4) keys.push('reserved');
    keys.forEach(function (key, i) {
      if (i > 0) cell.appendChild(document.createTextNode(', '));
      setText(element('span', key === 'reserved' ? 'flag-bad' : null, cell), key);
    });
    return cell;
  }

  function chunkRow(entry, chunk) {
    var row = document.createElement('tr');
    var type = typeText(chunk.type);
    var numberCell = element('td', 'col-number', row);
    var mark = element('input', 'chunk-mark', numberCell);
    mark.type = 'checkbox';
    mark.checked = entry.marked.has(chunk.index);
    setTextAttribute(mark, 'aria-label', 'markChunk', [chunk.index, type]);
    mark.addEventListener('change', function () {
      if (mark.checked) entry.marked.add(chunk.index);
      else entry.marked.delete(chunk.index);
    });
    numberCell.appendChild(document.createTextNode(String(chunk.index)));
    element('td', 'col-offset', row).textContent = String(chunk.offset);
    var pick = element('button', 'chunk-pick', element('td', 'col-type', row));
    pick.type = 'button';
    pick.textContent = type;
    pick.setAttribute('aria-pressed', 'false');
    setTextAttribute(pick, 'aria-label', 'selectChunk', [chunk.index, type]);
    pick.addEventListener('click', function () { selectChunk(entry, chunk, pick); });
    element('td', 'col-length', row).textContent = String(chunk.length);
    var crc = element('td', 'col-crc', row);
    element('span', 'crc-value', crc).textContent = hex32(chunk.crc);
    crc.appendChild(document.createTextNode(' '));
    setText(element('span', chunk.crcOk ? 'crc-ok' : 'crc-bad', crc), chunk.crcOk ? 'crcOk' : 'crcBad');
    element('td', 'col-properties', row).appendChild(propertyWords(chunk.properties));
    // What the chunk says, as list -v words it (the core's).
    element('td', 'col-meaning', row).textContent = chunk.meaning;
    return row;
  }

  function selectChunk(entry, chunk, pick) {
    if (entry.selected && entry.selected.pick) entry.selected.pick.setAttribute('aria-pressed', 'false');
    entry.selected = { chunk: chunk, pick: pick };
    pick.setAttribute('aria-pressed', 'true');
    var details = entry.details;
    details.hidden = false;
    details.textContent = '';
    var type = typeText(chunk.type);
    setText(element('h4', null, details), 'chunkDetails', [chunk.index, type]);
    var dataStart = chunk.offset + 8;
    var shown = Math.min(chunk.length, FIRST_BYTES);
    if (chunk.length === 0) {
      setText(element('p', 'note', details), 'noData');
    } else {
      setText(element('p', 'note', details), 'firstBytes', [grouped(shown), grouped(chunk.length)]);
      var dump = element('pre', 'hex-dump', details);
      dump.tabIndex = 0;
      setTextAttribute(dump, 'aria-label', 'firstBytes', [grouped(shown), grouped(chunk.length)]);
      entry.file.slice(dataStart, dataStart + shown).arrayBuffer().then(function (buffer) {
        dump.textContent = hexDump(new Uint8Array(buffer));
      }, function () {
        dump.textContent = '';
      });
    }
    var extract = element('button', null, details);
    extract.type = 'button';
    setText(extract, 'extract');
    extract.addEventListener('click', function () {
      var name = safeFileName(text('extractName', [stem(entry.file.name), chunk.index, type]), 'chunk.bin');
      offerDownload(entry, entry.file.slice(dataStart, dataStart + chunk.length, 'application/octet-stream'),
                    name, 'downloadWhat', [chunk.index, grouped(chunk.length)]);
    });
  }

  function hexDump(bytes) {
    var lines = [];
    for (var at = 0; at < bytes.length; at += 16) {
      var row = bytes.subarray(at, at + 16);
      var hex = Array.from(row, function (b) { return b.toString(16).padStart(2, '0'); }).join(' ');
      var chars = Array.from(row, function (b) { return b >= 0x20 && b <= 0x7e ? String.fromCharCode(b) : '.'; }).join('');
      lines.push(at.toString(16).padStart(8, '0') + '  ' + hex.padEnd(47, ' ') + '  ' + chars);
    }
    return lines.join('\n');
  }

  // An output of the page (a chunk's data; an edited file): its name, which
  // the user may change, and the Download button. The blob is made of
  // slices of the file and new bytes, never a copy of the file.
  function offerDownload(entry, blob, name, whatKey, whatValues) {
    if (!entry.save) {
      var save = element('div', 'save', entry.details.parentNode);
      entry.save = save;
    }
    fillSaveBox(entry.save, entry.section.id + '-save-name', blob, name, whatKey, whatValues);
  }

  function fillSaveBox(box, fieldId, blob, name, whatKey, whatValues) {
    box.textContent = '';
    box.hidden = false;
    setText(element('h4', null, box), 'downloadTitle');
    setText(element('p', 'note', box), whatKey, whatValues);
    var row = element('div', 'save-row', box);
    var field = element('input', null, row);
    field.type = 'text';
    field.id = fieldId;
    field.value = name;
    field.spellcheck = false;
    var label = setText(element('label', null, row), 'downloadName');
    label.htmlFor = field.id;
    row.insertBefore(label, field);
    var button = element('button', 'primary', row);
    button.type = 'button';
    setText(button, 'download');
    button.addEventListener('click', function () {
      var link = document.createElement('a');
      link.download = safeFileName(field.value, name);
      link.href = URL.createObjectURL(blob);
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(function () { URL.revokeObjectURL(link.href); }, 60000);
    });
    field.focus();
  }

  // --- Check --------------------------------------------------------------------------

  function buildCheck(entry, id) {
    var part = subsection(entry, id, 'check');
    var bar = element('div', 'check-bar', part);
    entry.checkButton = element('button', null, bar);
    entry.checkButton.type = 'button';
    setText(entry.checkButton, 'check');
    entry.checkButton.setAttribute('aria-describedby', id + '-check-help');
    var help = setText(element('span', 'visually-hidden', bar), 'checkAgain');
    help.id = id + '-check-help';
    entry.checkButton.addEventListener('click', function () { check(entry); });
    entry.problemsNote = element('p', 'note', part);
    entry.problemsWrap = element('div', 'table-wrap', part);
  }

  function check(entry) {
    entry.checkButton.disabled = true;
    working(entry, 'checking');
    send({
      kind: 'check', file: entry.file,
      progress: function (done, total) { showProgress(entry, done, total); },
      done: function (result) {
        entry.check = result;
        entry.checkButton.disabled = false;
        idle(entry);
        renderOverview(entry);
        renderProblems(entry);
      },
      failed: function (message) {
        entry.checkButton.disabled = false;
        idle(entry);
        failed(entry, message);
      }
    });
  }

  function renderProblems(entry) {
    var result = entry.check;
    var wrap = entry.problemsWrap;
    wrap.textContent = '';
    entry.problemsNote.textContent = '';
    if (result.problems.length === 0) {
      setText(entry.problemsNote, 'noProblems');
      return;
    }
    var table = element('table', 'problem-table', wrap);
    setText(element('caption', 'visually-hidden', table), 'problemsCaption', [entry.file.name]);
    var head = element('tr', null, element('thead', null, table));
    ['severity', 'code', 'where', 'message'].forEach(function (key) {
      setText(element('th', null, head), key).scope = 'col';
    });
    var body = element('tbody', null, table);
    result.problems.forEach(function (problem) {
      var row = element('tr', problem.error ? 'problem-error' : 'problem-warning', body);
      setText(element('td', 'severity', row), problem.error ? 'error' : 'warning');
      element('code', null, element('td', null, row)).textContent = problem.code;
      var where = element('td', 'where', row);
      if (problem.chunk !== null) setText(where, 'atChunk', [problem.chunk, typeText(problem.type), problem.offset]);
      else if (problem.offset !== null) setText(where, 'atOffset', [problem.offset]);
      else setText(where, 'wholeFile');
      setWords(element('td', 'message', row), problem.message);
    });
  }

  // --- Text -------------------------------------------------------------------------

  function buildTexts(entry, id) {
    var part = subsection(entry, id, 'texts');
    entry.textsPart = part;
    part.hidden = true;
    entry.textsNote = element('p', 'note', part);
    entry.textList = element('div', 'text-list', part);
  }

  function readTexts(entry) {
    working(entry, 'readingTexts');
    send({
      kind: 'texts', file: entry.file,
      progress: function (done, total) { showProgress(entry, done, total); },
      text: function (found) {
        entry.texts.push(found);
        entry.textsPart.hidden = false;
        renderTextEntry(entry, found);
      },
      done: function () {
        idle(entry);
        entry.textsDone = true;
        if (entry.list && entry.list.png) {
          entry.textsPart.hidden = false;
          if (entry.texts.length === 0) setText(entry.textsNote, 'noTexts');
        }
      },
      failed: function (message) { idle(entry); failed(entry, message); }
    });
  }

  function renderTextEntry(entry, found) {
    var article = element('article', 'text-entry', entry.textList);
    var headingId = entry.section.id + '-text-' + found.chunk;
    var heading = element('h4', 'keyword', article);
    heading.id = headingId;
    heading.textContent = found.keyword;
    article.setAttribute('aria-labelledby', headingId);
    var facts = element('dl', 'text-facts', article);
    var form = fact(facts, 'textForm', '');
    form.textContent = found.type + ', ';
    form.appendChild(setText(document.createElement('span'), found.compressed ? 'compressed' : 'uncompressed'));
    fact(facts, 'inChunk', String(found.chunk));
    if (found.language) fact(facts, 'textLanguage', found.language);
    if (found.translatedKeyword) fact(facts, 'translatedKeyword', found.translatedKeyword);
    if (!found.bytes) {
      var problem = element('p', 'problem-note', article);
      setText(element('span', null, problem), 'textProblem');
      problem.appendChild(document.createTextNode(' '));
      setWords(element('span', null, problem), found.problem);
      return;
    }
    setText(element('p', 'note', article), 'textLength', [grouped(found.bytes.length)]);
    var value = new TextDecoder('utf-8').decode(found.bytes);
    found.bytes = null;  // the decoded text is what is kept
    var tools = element('div', 'text-tools', article);
    var copy = element('button', null, tools);
    copy.type = 'button';
    setText(copy, 'copy');
    setTextAttribute(copy, 'aria-label', 'copyText', [found.keyword]);
    var copyStatus = element('span', 'note', tools);
    copyStatus.setAttribute('role', 'status');
    copy.addEventListener('click', function () {
      navigator.clipboard.writeText(value).then(function () { setText(copyStatus, 'copied'); },
                                                function () { setText(copyStatus, 'copyFailed'); });
    });
    var box = element('div', 'text-value', article);
    var json = value.length <= MOST_JSON && /^\s*[\[{]/.test(value) ? parseJson(value) : undefined;
    if (json !== undefined) {
      var toggle = element('button', null, tools);
      toggle.type = 'button';
      toggle.setAttribute('aria-pressed', 'false');
      setText(toggle, 'asText');
      var showJson = function () { box.textContent = ''; renderJson(box, null, json, true); };
      toggle.addEventListener('click', function () {
        var asText = toggle.getAttribute('aria-pressed') !== 'true';
        toggle.setAttribute('aria-pressed', asText ? 'true' : 'false');
        if (asText) showPlain(box, value); else showJson();
      });
      showJson();
    } else {
      showPlain(box, value);
    }
  }

  function parseJson(value) {
    try {
      return JSON.parse(value);
    } catch (error) {
      return undefined;
    }
  }

  // A long text is shown in part until asked for whole: laying out megabytes
  // of text takes the browser seconds.
  function showPlain(box, value) {
    box.textContent = '';
    var pre = element('pre', 'text-plain', box);
    pre.tabIndex = 0;
    pre.textContent = value.length > SHOWN_TEXT ? value.slice(0, SHOWN_TEXT) + '…' : value;
    if (value.length > SHOWN_TEXT) {
      var more = element('button', 'more', box);
      more.type = 'button';
      setText(more, 'showAll', [grouped(value.length)]);
      more.addEventListener('click', function () {
        pre.textContent = value;
        more.remove();
      });
    }
  }

  // JSON as a tree of <details>: an object's or array's members are made
  // only when it is opened, so a workflow of megabytes costs nothing until
  // looked at. Members come a thousand at a time.
  function renderJson(parent, key, value, open) {
    var isList = Array.isArray(value);
    if (value === null || typeof value !== 'object') {
      var leaf = element('div', 'json-leaf', parent);
      if (key !== null) element('span', 'json-key', leaf).textContent = key + ': ';
      var shown = JSON.stringify(value);
      var span = element('span', 'json-' + (value === null ? 'null' : typeof value), leaf);
      span.textContent = shown.length > SHOWN_TEXT ? shown.slice(0, SHOWN_TEXT) + '…' : shown;
      return;
    }
    var keys = isList ? null : Object.keys(value);
    var count = isList ? value.length : keys.length;
    var node = element('details', 'json-node', parent);
    var summary = element('summary', null, node);
    if (key !== null) element('span', 'json-key', summary).textContent = key + ': ';
    element('span', 'json-bracket', summary).textContent = isList ? '[ ' : '{ ';
    setText(element('span', 'json-count', summary), isList ? 'jsonItems' : 'jsonKeys', [grouped(count)]);
    element('span', 'json-bracket', summary).textContent = isList ? ' ]' : ' }';
    var children = element('div', 'json-children', node);
    var made = 0;
    var more = null;
    function makeSome() {
      var end = Math.min(count, made + 1000);
      for (var i = made; i < end; i++) {
        renderJson(children, isList ? String(i) : JSON.stringify(keys[i]), isList ? value[i] : value[keys[i]], false);
      }
      made = end;
      if (more) more.remove();
      more = null;
      if (made < count) {
        more = element('button', 'more', children);
        more.type = 'button';
        setText(more, 'moreItems', [grouped(count - made)]);
        more.addEventListener('click', makeSome);
      }
    }
    node.addEventListener('toggle', function () {
      if (node.open && made === 0 && count > 0) makeSome();
    });
    if (open) node.open = true;
  }

  // --- Edit ---------------------------------------------------------------------------

  // A labelled control: the label before it, in `parent`.
  function labelled(parent, name, key, id) {
    var row = element('div', 'field', parent);
    var label = setText(element('label', null, row), key);
    var control = element(name, null, row);
    control.id = id;
    label.htmlFor = id;
    return control;
  }

  function button(parent, key, className) {
    var made = element('button', className || null, parent);
    made.type = 'button';
    setText(made, key);
    return made;
  }

  // A help text read with a control (aria-describedby), shown beside it.
  function describe(control, parent, key) {
    var help = setText(element('p', 'note', parent), key);
    help.id = control.id + '-help';
    control.setAttribute('aria-describedby', help.id);
  }

  function buildEdit(entry, id) {
    var part = subsection(entry, id, 'edit');
    entry.editPart = part;
    part.hidden = true;
    setText(element('p', 'note', part), 'editNote');
    // Force first: it applies to every edit below.
    var forceRow = element('div', 'edit-force', part);
    var forceSwitch = element('span', 'switch', forceRow);
    entry.force = element('input', null, forceSwitch);
    entry.force.type = 'checkbox';
    entry.force.id = id + '-force';
    var forceLabel = setText(element('label', null, forceSwitch), 'force');
    forceLabel.htmlFor = entry.force.id;
    describe(entry.force, forceRow, 'forceHelp');

    var bar = element('div', 'edit-bar', part);
    var remove = button(bar, 'deleteChunks');
    remove.id = id + '-delete';
    var strip = button(bar, 'strip');
    strip.id = id + '-strip';
    // What an edit did, or why not, just under the buttons.
    entry.editResult = element('div', 'edit-result', part);
    entry.editResult.setAttribute('role', 'status');
    var help = element('div', 'edit-help', part);
    describe(remove, help, 'deleteHelp');
    describe(strip, help, 'stripHelp');
    remove.addEventListener('click', function () {
      if (entry.marked.size === 0) {
        editMessage(entry, 'noneMarked');
        return;
      }
      var chunks = Array.from(entry.marked).sort(function (a, b) { return a - b; });
      runEdit(entry, { op: 'remove', chunks: chunks });
    });
    strip.addEventListener('click', function () { runEdit(entry, { op: 'strip' }); });

    var textBox = element('fieldset', 'edit-form', part);
    setText(element('legend', null, textBox), 'textEdit');
    var keyword = labelled(textBox, 'input', 'keyword', id + '-keyword');
    keyword.type = 'text';
    keyword.spellcheck = false;
    keyword.autocomplete = 'off';
    var value = labelled(textBox, 'textarea', 'value', id + '-value');
    value.rows = 3;
    var textBar = element('div', 'edit-bar', textBox);
    var addText = button(textBar, 'addText');
    addText.id = id + '-add-text';
    var deleteText = button(textBar, 'deleteText');
    describe(addText, textBox, 'addTextHelp');
    addText.addEventListener('click', function () {
      runEdit(entry, { op: 'text', keyword: keyword.value, value: value.value, remove: false });
    });
    deleteText.addEventListener('click', function () {
      runEdit(entry, { op: 'text', keyword: keyword.value, value: '', remove: true });
    });

    var insertBox = element('fieldset', 'edit-form', part);
    setText(element('legend', null, insertBox), 'newChunk');
    var type = labelled(insertBox, 'input', 'chunkType', id + '-chunk-type');
    type.type = 'text';
    type.spellcheck = false;
    type.autocomplete = 'off';
    type.size = 6;
    var data = labelled(insertBox, 'input', 'chunkData', id + '-chunk-data');
    data.type = 'file';
    var place = labelled(insertBox, 'select', 'place', id + '-place');
    [['auto', 'placeAuto'], ['end', 'placeEnd'], ['chunk', 'placeBefore']].forEach(function (option) {
      var made = setText(element('option', null, place), option[1]);
      made.value = option[0];
    });
    var number = labelled(insertBox, 'input', 'beforeChunk', id + '-before');
    number.type = 'number';
    number.min = '0';
    number.step = '1';
    number.value = '1';
    number.parentNode.hidden = true;
    place.addEventListener('change', function () { number.parentNode.hidden = place.value !== 'chunk'; });
    var insert = button(element('div', 'edit-bar', insertBox), 'insertChunk');
    insert.addEventListener('click', function () {
      var chosen = data.files && data.files[0];
      if (!chosen) {
        editMessage(entry, 'noDataFile');
        return;
      }
      var before = Math.max(0, Math.floor(Number(number.value) || 0));
      runEdit(entry, { op: 'insert', type: type.value, where: place.value, number: before }, chosen);
    });

    var repairBox = element('fieldset', 'edit-form', part);
    setText(element('legend', null, repairBox), 'repairBox');
    var dropBad = switchControl(repairBox, 'dropBad', id + '-drop-bad');
    describe(dropBad, repairBox, 'dropBadHelp');
    var repair = button(element('div', 'edit-bar', repairBox), 'repair');
    repair.id = id + '-repair';
    describe(repair, repairBox, 'repairHelp');
    repair.addEventListener('click', function () { runEdit(entry, { op: 'repair', dropBad: dropBad.checked }); });

    // set: each value a field with its removal beside it; an empty field is left as it is.
    var setBox = element('fieldset', 'edit-form set-values', part);
    setText(element('legend', null, setBox), 'setBox');
    var values = {};
    [['dpi', 'setDpi', 'removeDpi', 1], ['time', 'setTime', 'removeTime', 2],
     ['gamma', 'setGamma', 'removeGamma', 4], ['srgb', 'setSrgb', 'removeSrgb', 8]].forEach(function (row) {
      var field;
      if (row[0] === 'srgb') {
        field = labelled(setBox, 'select', row[1], id + '-set-' + row[0]);
        ['', 'perceptual', 'relative', 'saturation', 'absolute'].forEach(function (intent) {
          var made = element('option', null, field);
          made.value = intent;
          if (intent === '') setText(made, 'intentNone');
          else made.textContent = intent;
        });
      } else {
        field = labelled(setBox, 'input', row[1], id + '-set-' + row[0]);
        field.type = 'text';
        field.spellcheck = false;
        field.autocomplete = 'off';
      }
      var removal = switchControl(field.parentNode, row[2], id + '-no-' + row[0]);
      values[row[0]] = { field: field, removal: removal, bit: row[3] };
      if (row[0] === 'time') {
        field.placeholder = 'now';
        describe(field, setBox, 'timeHelp');
      }
    });
    var set = button(element('div', 'edit-bar', setBox), 'set');
    set.id = id + '-set';
    describe(set, setBox, 'setHelp');
    set.addEventListener('click', function () {
      var edit = { op: 'set', removes: 0 };
      Object.keys(values).forEach(function (name) {
        edit[name] = values[name].field.value.trim();
        if (values[name].removal.checked) edit.removes |= values[name].bit;
      });
      runEdit(entry, edit);
    });

    entry.editButtons = [remove, strip, addText, deleteText, insert, repair, set];
  }

  // A switch: a checkbox with its label after it, in `parent`.
  function switchControl(parent, key, id) {
    var box = element('span', 'switch', parent);
    var input = element('input', null, box);
    input.type = 'checkbox';
    input.id = id;
    setText(element('label', null, box), key).htmlFor = id;
    return input;
  }

  // repair's report: each mend, what stays wrong and the verdict, in
  // pngchunk-cli's words, each with its code.
  function showRepair(entry, lines) {
    var list = element('ul', 'repair-report', entry.editResult);
    lines.forEach(function (line) {
      var item = element('li', 'repair-' + line.kind, list);
      element('code', null, item).textContent = line.code;
      item.appendChild(document.createTextNode(' '));
      setWords(element('span', null, item), line.message);
    });
  }

  // The outcome of an edit in this file's section: the page's own words, or
  // the core's in both languages.
  function editMessage(entry, key, values, words, className) {
    var box = entry.editResult;
    box.textContent = '';
    var line = element('p', className || 'note', box);
    setText(element('span', null, line), key, values);
    if (words) {
      line.appendChild(document.createTextNode(' '));
      setWords(element('span', 'edit-words', line), words);
    }
    return box;
  }

  function runEdit(entry, edit, data) {
    edit.force = entry.force.checked;
    entry.editButtons.forEach(function (b) { b.disabled = true; });
    working(entry, 'editing');
    entry.editResult.textContent = '';
    var finish = function () {
      entry.editButtons.forEach(function (b) { b.disabled = false; });
      idle(entry);
    };
    send({
      kind: 'edit', file: entry.file, edit: edit, data: data || null,
      progress: function (done, total) { showProgress(entry, done, total); },
      done: function (result) {
        finish();
        edited(entry, edit, result);
      },
      failed: function (message) { finish(); failed(entry, message); }
    });
  }

  function edited(entry, edit, result) {
    if (result.outcome === 'refused') {
      var box = editMessage(entry, 'refused', null, result.refusal.message, 'problem-note');
      if (result.refusal.forceLifts) setText(element('p', 'note', box), 'refusedForce');
      return;
    }
    if (result.outcome === 'failed') {
      editMessage(entry, 'editFailed', null, result.failure, 'problem-note');
      return;
    }
    if (result.outcome === 'invalid') {
      editMessage(entry, 'repairInvalid', null, null, 'problem-note');
      showRepair(entry, result.repair);
      return;
    }
    var name = text('editedName', [stem(entry.file.name)]);
    var file = new File([result.blob], name, { type: 'image/png' });
    editMessage(entry, result.changes ? 'edited' : 'editedSame', [name]);
    if (edit.op === 'repair') showRepair(entry, result.repair);
    if (edit.op === 'remove' || edit.op === 'strip') {
      setText(element('p', 'note', entry.editResult), 'removedSummary',
              [grouped(result.removedChunks), grouped(result.removedBytes)]);
    }
    var made = addFile(file, entry);
    list(made);
    check(made);
    readTexts(made);
  }

  // An edited file's section starts with its download: the name, which the
  // user may change, and the Download button.
  function buildEditedSave(entry, from) {
    setText(element('p', 'note', entry.section), 'editedFrom', [from.file.name]);
    var box = element('div', 'save', entry.section);
    fillSaveBox(box, entry.section.id + '-edited-name', entry.file,
                safeFileName(entry.file.name, 'edited.png'), 'editedWhat', [grouped(entry.file.size)]);
  }

  // --- Controls -----------------------------------------------------------------------

  function setUp() {
    var picker = document.getElementById('picker');
    document.getElementById('open').addEventListener('click', function () { picker.click(); });
    picker.addEventListener('change', function () {
      openFiles(picker.files);
      picker.value = '';
    });
    var strict = document.getElementById('strict');
    strict.addEventListener('change', function () {
      state.strict = strict.checked;
      state.files.forEach(renderVerdict);
    });
    var language = document.getElementById('language');
    language.addEventListener('change', function () {
      state.language = language.value === 'ja' ? 'ja' : 'en';
      try { localStorage.setItem('pngchunk-language', state.language); } catch (error) { /* not kept */ }
      applyLanguage();
    });

    // Files dropped anywhere on the page.
    var veil = document.getElementById('drop-veil');
    var depth = 0;
    function carriesFiles(event) {
      return event.dataTransfer && Array.prototype.indexOf.call(event.dataTransfer.types, 'Files') >= 0;
    }
    document.addEventListener('dragenter', function (event) {
      if (!carriesFiles(event)) return;
      depth++;
      veil.hidden = false;
    });
    document.addEventListener('dragleave', function (event) {
      if (!carriesFiles(event)) return;
      depth = Math.max(0, depth - 1);
      if (depth === 0) veil.hidden = true;
    });
    document.addEventListener('dragover', function (event) {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
    });
    document.addEventListener('drop', function (event) {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      depth = 0;
      veil.hidden = true;
      openFiles(event.dataTransfer.files);
    });

    startWorker();
    applyLanguage();
  }

  setUp();
})();
