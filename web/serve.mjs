#!/usr/bin/env node
// Serves the updater's page from this folder on http://localhost:PORT with the two headers
// that make it cross-origin isolated, which its threads need. Local use only: it listens on
// the loopback address. Usage: node serve.mjs [PORT] (default 8300; 0 picks a free one).
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize, dirname } from "node:path";
import { fileURLToPath } from "node:url";

const root = dirname(fileURLToPath(import.meta.url));
const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".wasm": "application/wasm",
  ".png": "image/png",
  ".json": "application/json",
};
const isolation = {
  "Cross-Origin-Opener-Policy": "same-origin",
  "Cross-Origin-Embedder-Policy": "require-corp",
  "Cross-Origin-Resource-Policy": "same-origin",
  "Cache-Control": "no-cache",
};

const server = createServer(async (request, response) => {
  const path = decodeURIComponent(new URL(request.url, "http://localhost").pathname);
  const file = normalize(join(root, path === "/" ? "index.html" : path));
  if (!file.startsWith(root + "/") || !(extname(file) in types) || request.method !== "GET") {
    response.writeHead(404, isolation).end("Not found\n");
    return;
  }
  try {
    const body = await readFile(file);
    response.writeHead(200, { ...isolation, "Content-Type": types[extname(file)] }).end(body);
  } catch {
    response.writeHead(404, isolation).end("Not found\n");
  }
});

const port = Number(process.argv[2] ?? process.env.PORT ?? 8300);
server.listen(port, "127.0.0.1", () => {
  console.log(`rx300-updater page: http://localhost:${server.address().port}/`);
  console.log(`with a simulated unit: http://localhost:${server.address().port}/?simulate`);
});
