// Whole updates in the web page against the simulated unit inside it (?simulate), in headless
// Chromium: the time from Execute to "Version update completed." for each of RUNS updates in one
// page, with Rescan Device between them. Usage: node bench/web_update.mjs WEB_DIR [RUNS]
import { spawn } from "node:child_process";
import { join, resolve } from "node:path";
import { createRequire } from "node:module";

const require = createRequire(new URL("../web/tests/", import.meta.url));
const { chromium } = require("playwright-core");
const webDir = resolve(process.argv[2] ?? "build-web/web");
const runs = Number(process.argv[3] ?? 5);

const server = spawn(process.execPath, [join(webDir, "serve.mjs"), "0"], { stdio: ["ignore", "pipe", "inherit"] });
const origin = await new Promise((done) =>
  server.stdout.once("data", (data) => done(/http:\/\/localhost:\d+/.exec(String(data))[0])));
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", args: ["--no-sandbox"] });
try {
  const page = await browser.newPage();
  await page.goto(`${origin}/?simulate`);
  await page.waitForFunction(() => globalThis.rxPage &&
    [...globalThis.rxPage.dialogs.values()].some((d) => d.template === 103 && d.caption !== ""));
  const times = [];
  for (let i = 0; i < runs; ++i) {
    if (i > 0) await page.click(".dialog[data-template='103'] [data-id='1004']");
    await page.waitForSelector(".dialog[data-template='103'] [data-id='1']:not([disabled])");
    const ms = await page.evaluate(() => new Promise((done, fail) => {
      const line = document.querySelector(".dialog[data-template='103'] [data-id='1003']");
      const start = performance.now();
      // The line still says the last run's outcome until this run has begun.
      let begun = false;
      const watch = setInterval(() => {
        begun = begun || globalThis.rxPage.run.active;
        if (begun && !globalThis.rxPage.run.active && line.value === "Version update completed.") {
          clearInterval(watch);
          done(performance.now() - start);
        } else if (document.querySelector(".message-box")) {
          clearInterval(watch);
          fail(new Error(document.querySelector(".message-box .text").textContent));
        }
      }, 2);
      document.querySelector(".dialog[data-template='103'] [data-id='1']").click();
    }));
    times.push(ms);
    console.log(`update ${i + 1}: ${ms.toFixed(0)} ms`);
  }
  times.sort((a, b) => a - b);
  console.log(`median of ${runs}: ${times[Math.floor(runs / 2)].toFixed(0)} ms ` +
    `(min ${times[0].toFixed(0)}, max ${times[runs - 1].toFixed(0)})`);
} finally {
  await browser.close();
  server.kill();
}
