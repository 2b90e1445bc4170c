// The updater's page in headless Chromium, served as `make serve-web` serves it. Web MIDI is
// the stand-in of standin/webmidi_standin.js, injected before the page's scripts run, which
// plays a unit written apart from our simulated one; ?simulate runs the simulated unit inside
// the page. Usage: RX300_WEB_BUILD=build-web/web node --test page.test.mjs
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync, mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
const webDir = resolve(process.env.RX300_WEB_BUILD ?? join(here, "../../build-web/web"));
const imageDir = join(webDir, "../resources");
const browserPath = process.env.CHROMIUM ?? "/usr/bin/chromium";
const standIn = join(here, "standin/webmidi_standin.js");

const COMPLETED = "Version update completed.";
const STOP_QUESTION = "A firmware update is in progress.";
const RUN_LIMIT = 180_000;
// The three regions and their images.
const REGIONS = [
  { address: 0x0, length: 0x40000, image: "136.bin" },
  { address: 0x3fd000, length: 0x3000, image: "133.bin" },
  { address: 0x40000, length: 0xb0000, image: "129.bin" },
];

// CRC-32 (IEEE), as the stand-in's regionDigest gives it.
function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; ++bit) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ((crc ^ 0xffffffff) >>> 0).toString(16).padStart(8, "0");
}

let server;
let origin;
let browser;

before(async () => {
  server = spawn(process.execPath, [join(webDir, "serve.mjs"), "0"], { stdio: ["ignore", "pipe", "inherit"] });
  origin = await new Promise((resolvePromise, reject) => {
    server.once("exit", (code) => reject(new Error(`serve.mjs ended (${code})`)));
    server.stdout.once("data", (data) => resolvePromise(/http:\/\/localhost:\d+/.exec(String(data))[0]));
  });
  browser = await chromium.launch({ executablePath: browserPath, args: ["--no-sandbox"] });
});

after(async () => {
  await browser?.close();
  server?.kill();
});

// The Web MIDI stand-in, configured by `config`, injected before the page's scripts run.
async function addStandIn(page, config) {
  await page.addInitScript(`globalThis.__rxStandInConfig = ${JSON.stringify(config)};`);
  await page.addInitScript({ path: standIn });
}

// The window has its caption once its lists are filled (empty without MIDI access).
const windowShown = (page) => page.waitForFunction(() => globalThis.rxPage &&
  [...globalThis.rxPage.dialogs.values()].some((d) => d.template === 103 && d.caption !== ""));

// A page with the stand-in configured by `config`, or with none for ?simulate.
async function openPage(query, config) {
  const context = await browser.newContext();
  const page = await context.newPage();
  page.setDefaultTimeout(60_000);
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  // A screen wake lock that counts what the page asks of it: headless Chromium has no screen.
  await page.addInitScript(() => {
    const counts = { requested: 0, released: 0 };
    globalThis.__wakeLocks = counts;
    Object.defineProperty(Navigator.prototype, "wakeLock", {
      configurable: true,
      get: () => ({
        request: async () => {
          counts.requested += 1;
          return { release: async () => { counts.released += 1; } };
        },
      }),
    });
  });
  if (config) await addStandIn(page, config);
  await page.goto(`${origin}/${query}`);
  await page.waitForSelector(".dialog[data-template='103'] select", { state: "attached" });
  await windowShown(page);
  return { page, errors, close: () => context.close() };
}

const status = (page) => page.$eval(".dialog[data-template='103'] [data-id='1003']", (e) => e.value);
const executeEnabled = (page) =>
  page.$eval(".dialog[data-template='103'] [data-id='1']", (e) => !e.disabled);
const selections = (page) =>
  page.$$eval(".dialog[data-template='103'] select", (lists) =>
    lists.map((list) => (list.selectedIndex >= 0 ? list.options[list.selectedIndex].textContent : null)));
const record = (page) => page.evaluate(() => globalThis.__rxStandIn.record());
const boxText = (page) => page.$eval(".message-box .text", (e) => e.textContent);
const noticeText = (page) => page.$eval("#notices", (e) => e.innerText);

async function waitForEnd(page) {
  await page.waitForFunction((completed) => {
    const box = document.querySelector(".message-box");
    const line = document.querySelector(".dialog[data-template='103'] [data-id='1003']");
    return box !== null || line.value === completed;
  }, COMPLETED, { timeout: RUN_LIMIT });
}

// A run under way (its controls disabled) that has got this far.
async function waitForProgress(page, share) {
  await page.waitForFunction((wanted) => {
    if (!globalThis.rxPage.run.active) return false;
    const bar = document.querySelector(".dialog[data-template='103'] .progress");
    const now = Number(bar.getAttribute("aria-valuenow"));
    const top = Number(bar.getAttribute("aria-valuemax"));
    return top > 0 && now / top >= wanted;
  }, share, { timeout: RUN_LIMIT });
}

async function expectVerified(page) {
  for (const region of REGIONS) {
    const digest = await page.evaluate(({ address, length }) =>
      globalThis.__rxStandIn.regionDigest(address, length), region);
    assert.equal(digest, crc32(readFileSync(join(imageDir, region.image))),
      `region ${region.address.toString(16)} holds image ${region.image}`);
  }
}

test("an update over Web MIDI completes and the unit's flash holds the three images", async () => {
  const { page, errors, close } = await openPage("?allow-test-images", { mode: "unit" });
  try {
    assert.deepEqual(await selections(page), ["TAVO RX Series", "TAVO RX Series"]);
    assert.ok(await executeEnabled(page));
    await page.keyboard.press("Enter");
    await waitForProgress(page, 0.3);
    // Mid-run: the tab's title shows the progress and a Web Lock keeps the tab from freezing.
    assert.match(await page.title(), /^\d+% – TAVO RX-300 v3\.10 Updater$/);
    const held = await page.evaluate(async () => (await navigator.locks.query()).held.map((l) => l.name));
    assert.ok(held.some((name) => name.startsWith("rx300-updater-run-")), "a Web Lock is held during the run");
    assert.deepEqual(await page.evaluate(() => globalThis.__wakeLocks), { requested: 1, released: 0 });
    await waitForEnd(page);
    assert.equal(await status(page), COMPLETED);
    assert.equal(await page.$(".message-box"), null);
    const unit = await record(page);
    assert.ok(unit.endUpdate, "End Update reached the unit");
    assert.equal(unit.unparsedCount, 0, JSON.stringify(unit.unparsed));
    assert.equal(unit.crcErrors, 0);
    await expectVerified(page);
    assert.equal(await page.title(), "TAVO RX-300 v3.10 Updater");
    // The page's instance slot stays held; the run's lock and the wake lock are let go.
    assert.deepEqual(await page.evaluate(async () => (await navigator.locks.query()).held.map((l) => l.name)),
      ["TAVO RX-300 v3.10 Updater"]);
    assert.deepEqual(await page.evaluate(() => globalThis.__wakeLocks), { requested: 1, released: 1 });
    assert.equal(await executeEnabled(page), false, "Execute waits for Rescan Device");
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test("a unit that answers every block with a CRC error ends in the error box, never in completion", async () => {
  const { page, close } = await openPage("?allow-test-images", { mode: "unit", faults: { crcAlways: true } });
  try {
    await page.click(".dialog[data-template='103'] [data-id='1']");
    await waitForEnd(page);
    assert.equal(await boxText(page), "Transfer error occurred.");
    assert.equal(await page.$eval(".message-box .title", (e) => e.textContent), "Error");
    assert.notEqual(await status(page), COMPLETED);
    assert.equal((await record(page)).endUpdate, false);
    await page.click(".message-box button[data-answer='1']");
    await page.waitForSelector(".message-box", { state: "detached" });
  } finally {
    await close();
  }
});

for (const { mode, says } of [
  { mode: "refuse", says: /MIDI access with SysEx was refused/ },
  { mode: "no-webmidi", says: /This browser has no Web MIDI/ },
]) {
  test(`without MIDI access (${mode}) the page says what to do and Execute stays disabled`, async () => {
    const { page, close } = await openPage("?allow-test-images", { mode });
    try {
      const text = await noticeText(page);
      assert.match(text, says);
      assert.match(text, /Chromium-based browsers/);
      assert.match(text, /Safari has no Web MIDI/);
      assert.equal(await executeEnabled(page), false);
      // Return and Rescan Device leave it so.
      await page.keyboard.press("Enter");
      await page.click(".dialog[data-template='103'] [data-id='1004']");
      assert.equal(await executeEnabled(page), false);
      assert.equal(await page.$(".message-box"), null);
      assert.equal(await status(page), "");
    } finally {
      await close();
    }
  });
}

test("stopping a run is asked first: No keeps it going, Yes ends the updater without completing", async () => {
  const { page, close } = await openPage("?allow-test-images", { mode: "unit", faults: { answerDelayMs: 2 } });
  try {
    await page.keyboard.press("Enter");
    await waitForProgress(page, 0.1);
    await page.click(".dialog[data-template='103'] [data-id='2']");
    await page.waitForSelector(".message-box");
    assert.match(await boxText(page), new RegExp(STOP_QUESTION));
    // No is the default: Return answers it.
    await page.keyboard.press("Enter");
    await page.waitForSelector(".message-box", { state: "detached" });
    await waitForEnd(page);
    assert.equal(await status(page), COMPLETED);
    await expectVerified(page);

    await page.click(".dialog[data-template='103'] [data-id='1004']");
    await page.click(".dialog[data-template='103'] [data-id='1']");
    await waitForProgress(page, 0.1);
    // The browser asks before a tab with a run in it is closed.
    const asked = new Promise((resolvePromise) => {
      page.once("dialog", (dialog) => {
        resolvePromise(dialog.type());
        dialog.dismiss();
      });
      setTimeout(() => resolvePromise("no question within 20 s"), 20_000);
    });
    await page.close({ runBeforeUnload: true });
    assert.equal(await asked, "beforeunload");
    assert.equal(page.isClosed(), false);
    await page.keyboard.press("Escape");
    await page.waitForSelector(".message-box");
    await page.click(".message-box button[data-answer='6']");
    await page.waitForSelector(".notice[data-key='ended']");
    assert.equal(await page.$(".dialog[data-template='103']"), null);
    const unit = await record(page);
    assert.equal(unit.received.endUpdate, 1, "only the first run ended its update");
    const held = await page.evaluate(async () => (await navigator.locks.query()).held.map((l) => l.name));
    assert.deepEqual(held, ["TAVO RX-300 v3.10 Updater"], "no run's lock is left");
  } finally {
    await close();
  }
});

test("a unit unplugged mid-run fails the run; plugged back, Rescan Device and Execute update it", async (t) => {
  const { page, close } = await openPage("?allow-test-images", { mode: "unit", faults: { unplugAfterBlocks: 120 } });
  try {
    await page.keyboard.press("Enter");
    await waitForEnd(page);
    const text = await boxText(page);
    t.diagnostic(`the error box: ${text}`);
    assert.notEqual(text, COMPLETED);
    assert.notEqual(await status(page), COMPLETED);
    assert.match(await noticeText(page), /MIDI device disconnected: TAVO RX Series/);
    await page.keyboard.press("Enter");
    await page.waitForSelector(".message-box", { state: "detached" });
    await page.evaluate(() => globalThis.__rxStandIn.plugBack());
    await page.click(".dialog[data-template='103'] [data-id='1004']");
    // The window fills its lists again on its own thread: wait until both are chosen.
    await page.waitForFunction(() => [...document.querySelectorAll(".dialog[data-template='103'] select")]
      .every((list) => list.selectedIndex >= 0 && list.options[list.selectedIndex].textContent === "TAVO RX Series"));
    await page.click(".dialog[data-template='103'] [data-id='1']");
    await waitForEnd(page);
    assert.equal(await status(page), COMPLETED);
    await expectVerified(page);
  } finally {
    await close();
  }
});

test("?simulate updates the simulated unit inside the page, which verifies its flash", async () => {
  const { page, errors, close } = await openPage("?simulate");
  try {
    assert.deepEqual(await selections(page), ["TAVO RX Series", "TAVO RX Series"]);
    await page.keyboard.press("Enter");
    await waitForProgress(page, 0.5);
    if (process.env.RX300_WEB_SCREENSHOT) {
      mkdirSync(dirname(process.env.RX300_WEB_SCREENSHOT), { recursive: true });
      await page.screenshot({ path: process.env.RX300_WEB_SCREENSHOT });
    }
    await waitForEnd(page);
    assert.equal(await status(page), COMPLETED);
    await page.waitForSelector(".notice[data-key='verdict']");
    assert.match(await noticeText(page), /flash: verified/);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test("a second tab is copy 2: its caption says so and it never pre-selects the first tab's unit", async () => {
  const context = await browser.newContext();
  try {
    const tabs = [];
    for (let i = 0; i < 2; ++i) {
      const page = await context.newPage();
      await addStandIn(page, { mode: "unit" });
      await page.goto(`${origin}/?allow-test-images`);
      await windowShown(page);
      tabs.push(page);
    }
    const caption = (page) => page.$eval(".dialog[data-template='103'] .caption .title", (e) => e.textContent);
    assert.equal(await caption(tabs[0]), "TAVO RX-300 v3.10 Updater");
    assert.equal(await caption(tabs[1]), "TAVO RX-300 v3.10 Updater (2)");
    assert.deepEqual(await selections(tabs[0]), ["TAVO RX Series", "TAVO RX Series"]);
    assert.deepEqual(await selections(tabs[1]), [null, null]);
  } finally {
    await context.close();
  }
});

test("the window menu's About box shows the product and the build's images, and OK closes it", async () => {
  const { page, close } = await openPage("?simulate");
  try {
    await page.click(".dialog[data-template='103'] .menu-button");
    const items = await page.$$eval(".window-menu button", (buttons) => buttons.map((b) => b.textContent));
    assert.deepEqual(items, ["Close", "About RX-300 Updater(A)..."]);
    await page.click(".window-menu button:nth-of-type(2)");
    await page.waitForSelector(".dialog[data-template='100']");
    assert.equal(await page.$eval(".dialog[data-template='100'] [data-id='1003']", (e) => e.value),
      "TAVO RX-300 v3.10 Updater");
    assert.match(await page.$eval(".dialog[data-template='100']", (e) => e.innerText),
      /Firmware images: test images/);
    // The window under a modal dialog takes no input.
    assert.equal(await page.$eval(".dialog[data-template='103']", (e) => e.inert), true);
    await page.keyboard.press("Enter");
    await page.waitForSelector(".dialog[data-template='100']", { state: "detached" });
    assert.equal(await page.$eval(".dialog[data-template='103']", (e) => e.inert), false);
    // Alt and the item's mnemonic open it too.
    await page.keyboard.press("Alt+A");
    await page.waitForSelector(".dialog[data-template='100']");
  } finally {
    await close();
  }
});

test("with all 20 slots held by other tabs the page refuses to start, as a 21st copy does", async () => {
  const context = await browser.newContext();
  try {
    const holder = await context.newPage();
    // Another page of the site (not the updater) holds every slot.
    await holder.goto(`${origin}/not-the-updater`);
    await holder.evaluate(async () => {
      const title = "TAVO RX-300 v3.10 Updater";
      for (let n = 1; n <= 20; ++n) {
        const name = n === 1 ? title : `${title} (${n})`;
        await new Promise((held) => navigator.locks.request(name, () => {
          held();
          return new Promise(() => {});
        }));
      }
    });
    const page = await context.newPage();
    await addStandIn(page, { mode: "unit" });
    await page.goto(`${origin}/`);
    await page.waitForSelector(".message-box");
    assert.equal(await boxText(page), "It is forbidden to launch more than 20 instance of this application.");
    await page.click(".message-box button[data-answer='1']");
    await page.waitForSelector(".notice[data-key='ended']");
    assert.equal(await page.$(".dialog[data-template='103']"), null);
  } finally {
    await context.close();
  }
});
