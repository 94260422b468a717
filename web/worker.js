// The page's worker: runs the core (core_binding.cpp) on the files the page
// sends, one job at a time, and posts back what the core finds. The build
// puts this after the core's JavaScript, in the same scope: Module, HEAPU8
// and the _pngchunk_ functions are the core's.
//
// A job is {id, kind: 'list' | 'check' | 'texts' | 'edit', file, maxSize},
// and for an edit {edit, data}: edit.op is 'remove' (edit.chunks), 'strip',
// 'text' (edit.keyword, edit.value, edit.remove), 'insert' (edit.type,
// edit.where, edit.number, and the File data), 'repair' (edit.dropBad) or
// 'set' (edit.dpi, edit.time, edit.gamma, edit.srgb as typed, '' where not
// given; edit.removes, 1 resolution, 2 time, 4 gamma, 8 sRGB), with edit.force. The worker
// answers with messages of the same id: {type: 'rows'} (chunks, in batches),
// {type: 'progress', done, total}, {type: 'text'} (one text entry), then
// {type: 'done', result} or {type: 'failed', message}. An edit's result
// holds the edited file as a Blob of slices of the original and new bytes,
// or the refusal or failure in both languages.

var pngchunkJobs = [];
var pngchunkReady = false;
var pngchunkJob = null;  // the job under way, and what it has gathered
var pngchunkFileReader = new FileReaderSync();

// A file is read through File.slice, as the core asks, but up to 16 MiB at
// a time: each read of a File costs the browser a round trip, so small reads
// are slow (a 200 MiB file took 3 s in 1 MiB reads, 1.3 s in 16 MiB ones).
// Reads that follow one another (the core streaming a chunk's data) read
// ahead, twice as far each time up to 16 MiB; a read elsewhere (a walk
// that skips the image data to the next header) reads only what the core
// asks, so that a strip or a plan does not read the data it skips. The piece
// read ahead is held here, outside the core's memory, and handed to the core
// a window at a time. Progress goes to the page at most ten times a second.
var PNGCHUNK_READ_AHEAD = 16 * 1024 * 1024;

// `which` is 0 for the PNG file, 1 for insert's DATA.
function pngchunkRead(which, offset, count, into) {
  var job = pngchunkJob;
  var reading = which === 1 ? job.dataRead : job.fileRead;
  var file = which === 1 ? job.data : job.file;
  var held = reading.held;
  if (held === null || offset < reading.at || offset + count > reading.at + held.length) {
    reading.ahead = offset === reading.end ? Math.min(PNGCHUNK_READ_AHEAD, Math.max(count, reading.ahead * 2)) : count;
    var end = Math.min(file.size, offset + Math.max(count, reading.ahead));
    try {
      held = new Uint8Array(pngchunkFileReader.readAsArrayBuffer(file.slice(offset, end)));
    } catch (error) {
      return -1;  // the file is gone or changed: the core says it could not be read
    }
    reading.held = held;
    reading.at = offset;
    reading.end = end;
  }
  var from = offset - reading.at;
  var bytes = held.subarray(from, Math.min(held.length, from + count));
  HEAPU8.set(bytes, into);
  var now = Date.now();
  if (now - job.progressAt >= 100) {
    job.progressAt = now;
    postMessage({ id: job.id, type: 'progress', done: offset + bytes.length, total: job.file.size });
  }
  return bytes.length;
}

var pngchunkDecoder = new TextDecoder('utf-8');

function pngchunkString(pointer, length) {
  if (length === undefined) {
    length = 0;
    while (HEAPU8[pointer + length] !== 0) length++;
  }
  return pngchunkDecoder.decode(HEAPU8.slice(pointer, pointer + length));
}

function pngchunkType(pointer) {
  return Array.from(HEAPU8.subarray(pointer, pointer + 4));
}

function pngchunkFlushRows(job) {
  if (job.rows.length > 0) {
    postMessage({ id: job.id, type: 'rows', rows: job.rows });
    job.rows = [];
  }
}

Module.pngchunk = {
  read: pngchunkRead,
  chunk: function (index, offset, type, length, crc, crcOk, properties, meaning) {
    var job = pngchunkJob;
    job.rows.push({ index: index, offset: offset, type: pngchunkType(type), length: length, crc: crc,
                    crcOk: crcOk === 1, properties: properties, meaning: pngchunkString(meaning) });
    if (job.rows.length >= 4096) pngchunkFlushRows(job);
  },
  imageHeader: function (width, height, bitDepth, colourType, compression, filter, interlace) {
    pngchunkJob.result.header = { width: width, height: height, bitDepth: bitDepth, colourType: colourType,
                                  compression: compression, filter: filter, interlace: interlace };
  },
  words: function (what, english, japanese) {
    var words = { en: pngchunkString(english), ja: pngchunkString(japanese) };
    var result = pngchunkJob.result;
    if (what === 0) result.problems[result.problems.length - 1].message = words;
    else if (what === 1) result.stopped = words;
    else if (what === 2) pngchunkJob.text.problem = words;
    else if (what === 4) result.refusal.message = words;
    else if (what === 5) result.repair[result.repair.length - 1].message = words;
    else result.failure = words;
  },
  listEnd: function (start, stop, size) {
    var result = pngchunkJob.result;
    result.png = start === 0;
    result.stop = stop;
    result.size = size;
  },
  problem: function (code, error, atChunk, chunk, type, hasOffset, offset) {
    pngchunkJob.result.problems.push({
      code: pngchunkString(code), error: error === 1, chunk: atChunk === 1 ? chunk : null,
      type: atChunk === 1 ? pngchunkType(type) : null, offset: hasOffset === 1 ? offset : null, message: null
    });
  },
  checkEnd: function (complete, valid, validStrict, errors, warnings, animated, frames, plays) {
    var result = pngchunkJob.result;
    result.complete = complete === 1;
    result.valid = valid === 1;
    result.validStrict = validStrict === 1;
    result.errors = errors;
    result.warnings = warnings;
    result.animation = animated === 1 ? { frames: frames, plays: plays } : null;
  },
  textStart: function (chunk, type, keyword, compressed, language, languageLength, translated, translatedLength) {
    pngchunkJob.text = {
      chunk: chunk, type: ['', 'tEXt', 'zTXt', 'iTXt'][type], keyword: pngchunkString(keyword),
      compressed: compressed === 1, language: pngchunkString(language, languageLength),
      translatedKeyword: pngchunkString(translated, translatedLength), pieces: [], length: 0, problem: null
    };
  },
  textPiece: function (piece, count) {
    var text = pngchunkJob.text;
    text.pieces.push(HEAPU8.slice(piece, piece + count));
    text.length += count;
  },
  textEnd: function (decoded) {
    var job = pngchunkJob;
    var text = job.text;
    var bytes = null;
    if (decoded === 1) {
      bytes = new Uint8Array(text.length);
      var at = 0;
      text.pieces.forEach(function (piece) { bytes.set(piece, at); at += piece.length; });
    }
    var entry = { chunk: text.chunk, type: text.type, keyword: text.keyword, compressed: text.compressed,
                  language: text.language, translatedKeyword: text.translatedKeyword, bytes: bytes,
                  problem: text.problem };
    job.text = null;
    job.result.texts++;
    postMessage({ id: job.id, type: 'text', entry: entry }, bytes ? [bytes.buffer] : []);
  }
};

// The edited file, step by step: runs of the original are slices of its
// File, insert's DATA a slice of that File, and only the new chunks' own
// bytes are copied out of the core.
var pngchunkEdits = {
  editCopy: function (offset, length) {
    pngchunkJob.parts.push(pngchunkJob.file.slice(offset, offset + length));
  },
  editBytes: function (bytes, count) {
    pngchunkJob.parts.push(HEAPU8.slice(bytes, bytes + count));
  },
  editData: function (length) {
    pngchunkJob.parts.push(pngchunkJob.data.slice(0, length));
  },
  repairLine: function (kind, code) {
    pngchunkJob.result.repair.push({ kind: ['mend', 'error', 'verdict'][kind], code: pngchunkString(code),
                                     message: null });
  },
  refusal: function (code, forceLifts) {
    pngchunkJob.result.refusal = { code: pngchunkString(code), forceLifts: forceLifts === 1, message: null };
  },
  editEnd: function (outcome, changes, removedChunks, removedBytes) {
    var job = pngchunkJob;
    var result = job.result;
    result.outcome = ['written', 'refused', 'failed', 'invalid'][outcome];
    result.changes = changes === 1;
    result.removedChunks = removedChunks;
    result.removedBytes = removedBytes;
    if (outcome === 0) result.blob = new Blob(job.parts, { type: 'image/png' });
    job.parts = [];
  }
};
Object.keys(pngchunkEdits).forEach(function (name) { Module.pngchunk[name] = pngchunkEdits[name]; });

// Bytes the core reads from its own memory: put there for the call, freed after.
function pngchunkWithBytes(list, call) {
  var pointers = list.map(function (bytes) {
    var pointer = _malloc(Math.max(1, bytes.length));
    if (pointer === 0) throw new Error('out of memory');
    HEAPU8.set(bytes, pointer);
    return pointer;
  });
  try {
    call.apply(null, pointers);
  } finally {
    pointers.forEach(function (pointer) { _free(pointer); });
  }
}

function pngchunkEdit(job) {
  var edit = job.edit;
  var force = edit.force ? 1 : 0;
  job.result.refusal = null;
  job.result.repair = [];
  if (edit.op === 'remove') {
    _pngchunk_remove_clear();
    edit.chunks.forEach(function (number) { _pngchunk_remove_add(number); });
    _pngchunk_remove(force);
  } else if (edit.op === 'strip') {
    _pngchunk_strip(force);
  } else if (edit.op === 'text') {
    var encoder = new TextEncoder();
    var keyword = encoder.encode(edit.keyword);
    var value = encoder.encode(edit.remove ? '' : edit.value);
    pngchunkWithBytes([keyword, value], function (keywordAt, valueAt) {
      _pngchunk_text_edit(keywordAt, keyword.length, valueAt, value.length, edit.remove ? 1 : 0, force, job.maxSize);
    });
  } else if (edit.op === 'insert') {
    var type = new TextEncoder().encode(edit.type);
    var where = { auto: 0, end: 1, chunk: 2 }[edit.where];
    pngchunkWithBytes([type], function (typeAt) {
      _pngchunk_insert(typeAt, type.length, where, edit.number, job.data.size, force, job.maxSize);
    });
  } else if (edit.op === 'repair') {
    _pngchunk_repair(edit.dropBad ? 1 : 0, force, job.maxSize);
  } else if (edit.op === 'set') {
    // The values as C strings; "now" is this clock's, in whole seconds.
    var values = [edit.dpi, edit.time, edit.gamma, edit.srgb].map(function (value) {
      var bytes = new TextEncoder().encode(value);
      var terminated = new Uint8Array(bytes.length + 1);
      terminated.set(bytes);
      return terminated;
    });
    pngchunkWithBytes(values, function (dpi, time, gamma, srgb) {
      _pngchunk_set(dpi, time, gamma, srgb, edit.removes, Math.floor(Date.now() / 1000), force);
    });
  }
}

function pngchunkRun(job) {
  job.rows = [];
  job.fileRead = { held: null, at: 0, end: -1, ahead: 0 };
  job.dataRead = { held: null, at: 0, end: -1, ahead: 0 };
  job.parts = [];
  job.progressAt = 0;
  job.text = null;
  job.result = { problems: [], texts: 0, failure: null, stopped: null, header: null };
  pngchunkJob = job;
  try {
    _pngchunk_open(job.file.size);
    if (job.kind === 'list') _pngchunk_list();
    else if (job.kind === 'check') _pngchunk_check(job.maxSize);
    else if (job.kind === 'edit') pngchunkEdit(job);
    else _pngchunk_texts(job.maxSize);
    pngchunkFlushRows(job);
    postMessage({ id: job.id, type: 'done', result: job.result });
  } catch (error) {
    // The core stopped (out of memory): this worker is done for; the page starts another.
    postMessage({ id: job.id, type: 'failed', message: String(error) });
    close();
  }
  job.fileRead = null;
  job.dataRead = null;
  job.parts = null;
  pngchunkJob = null;
}

// The core's memory in bytes, for the tests' bound.
self.pngchunkMemory = function () { return HEAPU8.buffer.byteLength; };

onmessage = function (event) {
  if (!pngchunkReady) {
    pngchunkJobs.push(event.data);
    return;
  }
  pngchunkRun(event.data);
};

Module.onRuntimeInitialized = function () {
  if (!_pngchunk_start()) {
    postMessage({ type: 'unusable' });
    return;
  }
  pngchunkReady = true;
  postMessage({ type: 'ready' });
  pngchunkJobs.splice(0).forEach(pngchunkRun);
};
