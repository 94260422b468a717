# Makes OUTPUT, the page's worker as one script: a function holding the
# core's JavaScript (CORE, which ends with web/worker.js) and the
# WebAssembly (WASM) in base64 (by BASE64, coreutils' base64). The page
# starts the worker from that function's own text (a blob: URL), so nothing
# is loaded by path. Run with cmake -P.
file(READ ${CORE} core)
execute_process(COMMAND ${BASE64} -w 0 ${WASM} OUTPUT_VARIABLE wasm COMMAND_ERROR_IS_FATAL ANY)
file(WRITE ${OUTPUT}
"// Made by the build from web/worker.js and the core (web/core_binding.cpp,
// png/) compiled by emscripten; do not edit. The page runs this function's
// text as its worker.
function pngchunkWorker() {
var Module = {
  wasmBinary: Uint8Array.from(atob('${wasm}'), function (c) { return c.charCodeAt(0); })
};
${core}
}
")
