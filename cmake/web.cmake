# The web page's build: png/ compiled to WebAssembly with Debian's emscripten
# (package emscripten), whose own toolchain file this takes. Used by the
# preset "web" (cmake --preset web; cmake --build --preset web).
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
