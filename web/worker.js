// The page's worker: runs the core (core_binding.cpp) on the files the page
// sends, one job at a time, and posts back what the core finds. The build
// puts this after the core's JavaScript, in the same scope: Module, HEAPU8
// and the _pngchunk_ functions are the core's.
//
// A job is {id, kind: 'list' | 'check' | 'texts', file, maxSize}. The worker
// answers with messages of the same id: {type: 'rows'} (chunks, in batches),
// {type: 'progress', done, total}, {type: 'text'} (one text entry), then
// {type: 'done', result} or {type: 'failed', message}.

var pngchunkJobs = [];
var pngchunkReady = false;
var pngchunkJob = null;  // the job under way, and what it has gathered
var pngchunkFileReader = new FileReaderSync();

// A file is read through File.slice, as the core asks, but 16 MiB at a
// time: each read of a File costs the browser a round trip, so small reads
// are slow (a 200 MiB file took 3 s in 1 MiB reads, 1.3 s in 16 MiB ones).
// The piece read ahead is held here, outside the core's memory, and handed
// to the core a window at a time. Progress goes to the page at most ten
// times a second.
var PNGCHUNK_READ_AHEAD = 16 * 1024 * 1024;

function pngchunkRead(offset, count, into) {
  var job = pngchunkJob;
  var held = job.held;
  if (held === null || offset < job.heldAt || offset + count > job.heldAt + held.length) {
    var end = Math.min(job.file.size, offset + Math.max(count, PNGCHUNK_READ_AHEAD));
    try {
      held = new Uint8Array(pngchunkFileReader.readAsArrayBuffer(job.file.slice(offset, end)));
    } catch (error) {
      return -1;  // the file is gone or changed: the core says it could not be read
    }
    job.held = held;
    job.heldAt = offset;
  }
  var from = offset - job.heldAt;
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
  chunk: function (index, offset, type, length, crc, crcOk, properties) {
    var job = pngchunkJob;
    job.rows.push({ index: index, offset: offset, type: pngchunkType(type), length: length, crc: crc,
                    crcOk: crcOk === 1, properties: properties });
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

function pngchunkRun(job) {
  job.rows = [];
  job.held = null;
  job.heldAt = 0;
  job.progressAt = 0;
  job.text = null;
  job.result = { problems: [], texts: 0, failure: null, stopped: null, header: null };
  pngchunkJob = job;
  try {
    _pngchunk_open(job.file.size);
    if (job.kind === 'list') _pngchunk_list();
    else if (job.kind === 'check') _pngchunk_check(job.maxSize);
    else _pngchunk_texts(job.maxSize);
    pngchunkFlushRows(job);
    postMessage({ id: job.id, type: 'done', result: job.result });
  } catch (error) {
    // The core stopped (out of memory): this worker is done for; the page starts another.
    postMessage({ id: job.id, type: 'failed', message: String(error) });
    close();
  }
  job.held = null;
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
