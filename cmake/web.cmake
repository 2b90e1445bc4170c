# WebAssembly with threads (emscripten): the update's worker, the dispatcher's timer and the
# window's UI thread are pthreads, so the page must be cross-origin isolated (web/README.md).
# main() runs on a pthread of its own (PROXY_TO_PTHREAD): the browser's main thread only ever
# runs short calls, and the engine's waits never block it.
set(THREADS_PREFER_PTHREAD_FLAG ON)
add_compile_options(-pthread)
add_link_options(
    -pthread
    -sPROXY_TO_PTHREAD=1
    -sPTHREAD_POOL_SIZE=12
    # Fixed memory: a growable shared heap would leave the JavaScript views of it stale.
    -sINITIAL_MEMORY=256MB
    -sALLOW_MEMORY_GROWTH=0
    -sEXIT_RUNTIME=1)
