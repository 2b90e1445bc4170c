#!/usr/bin/env node
// Self-test of the Web MIDI stand-in: plays the host side of a short update
// with messages built here byte by byte (own septet and CRC helpers, checked
// against the protocol's published vectors), so a fault in the unit's codec
// is not mirrored by the test's.
'use strict';

const path = require('path');
const zlib = require('zlib');

const STANDIN = path.join(__dirname, 'webmidi_standin.js');

let failures = 0;
let checks = 0;
function check(cond, what) {
  checks++;
  if (!cond) {
    failures++;
    console.error('FAIL: ' + what);
  }
}
const hex = (b) => Array.from(b || [], (x) => x.toString(16).toUpperCase().padStart(2, '0')).join(' ');
const same = (a, b) => a != null && b != null && a.length === b.length && Array.from(a).every((x, i) => x === b[i]);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- Host-side codec, deliberately written differently from the unit's ----

// Bit by bit, no table; the register is returned without the final complement.
function hostCrc(bytes) {
  let r = 0xFFFFFFFF;
  for (const b of bytes) {
    r ^= b;
    for (let k = 0; k < 8; k++) r = (r >>> 1) ^ (0xEDB88320 & -(r & 1));
  }
  return r >>> 0;
}

function septets5(v, logical) {
  const out = [];
  for (let i = 0; i < 5; i++) out.push((logical ? v >>> (7 * i) : v >> (7 * i)) & 0x7F);
  return out;
}

function pack(bytes) {
  const out = [];
  for (let at = 0; at < bytes.length; at += 7) {
    const group = Array.from(bytes.slice(at, at + 7));
    let high = 0;
    group.forEach((b, j) => { if (b & 0x80) high |= 0x40 >> j; });
    out.push(high, ...group.map((b) => b & 0x7F));
  }
  return out;
}

const identityRequest = () => [0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7];
const beginUpdate = (fam) => [0xF0, 0x52, 0x00, fam, 0x01, 0xF7];
const endUpdate = (fam) => [0xF0, 0x52, 0x00, fam, 0x04, 0xF7];
const eraseRange = (fam, addr, size) => [0xF0, 0x52, 0x00, fam, 0x0A, ...septets5(addr), ...septets5(size), 0xF7];
function writeBlock(fam, addr, data, opts) {
  const o = opts || {};
  let crc = hostCrc(data);
  if (o.corruptCrc) crc = (crc ^ 0x00000100) >>> 0;
  const len = o.lengthField !== undefined ? o.lengthField : data.length;
  return [0xF0, 0x52, 0x00, fam, 0x02, ...septets5(addr), len & 0x7F, (len >> 7) & 0x7F,
    ...pack(data), ...septets5(crc, true), 0xF7];
}
const statusMsg = (fam, code) => [0xF0, 0x52, 0x00, fam, 0x00, code, 0xF7];

function testData(seed, n) {
  const d = new Uint8Array(n);
  let x = seed >>> 0;
  for (let i = 0; i < n; i++) { x = (Math.imul(x, 1103515245) + 12345) >>> 0; d[i] = x >>> 24; }
  return d;
}

// Standard CRC-32 as the stand-in's digest, from Node's zlib and from our own helper.
function digestOf(bytes) {
  const z = zlib.crc32(bytes).toString(16).padStart(8, '0');
  const own = ((hostCrc(bytes) ^ 0xFFFFFFFF) >>> 0).toString(16).padStart(8, '0');
  check(z === own, 'host CRC helper disagrees with zlib.crc32 (' + own + ' vs ' + z + ')');
  return z;
}

// ---- Loading the stand-in into a fake browser global ---------------------

function load(config, navigatorObject) {
  delete require.cache[require.resolve(STANDIN)];
  Object.defineProperty(globalThis, 'navigator', { value: navigatorObject || {}, configurable: true, writable: true });
  globalThis.__rxStandInConfig = config;
  delete globalThis.__rxStandIn;
  require(STANDIN);
  return { nav: globalThis.navigator, unit: globalThis.__rxStandIn };
}

// The host end of one access: collects the unit's messages as they arrive.
async function openHost(nav, options) {
  const access = await nav.requestMIDIAccess(options === undefined ? { sysex: true } : options);
  const input = [...access.inputs.values()][0];
  const output = [...access.outputs.values()][0];
  const queue = [];
  let waiter = null;
  if (input) {
    input.onmidimessage = (e) => {
      queue.push({ data: e.data, fresh: e.data instanceof Uint8Array, timeStamp: e.timeStamp });
      if (waiter) { const w = waiter; waiter = null; w(); }
    };
  }
  const next = async (ms) => {
    if (!queue.length) {
      await Promise.race([new Promise((r) => { waiter = r; }), sleep(ms === undefined ? 300 : ms)]);
      waiter = null;
    }
    return queue.shift() || null;
  };
  const exchange = async (msg, ms) => { output.send(msg); return next(ms); };
  return { access, input, output, queue, next, exchange };
}

function throwsNamed(fn, name) {
  try { fn(); } catch (e) { return e.name === name ? true : 'threw ' + e.name + ': ' + e.message; }
  return 'did not throw';
}

// ---- The checks ------------------------------------------------------------

function codecVectors() {
  // Published vectors of the protocol; they pin the host helpers, not the unit.
  check(hostCrc(Buffer.from('abc')) === 0xCADBBE3D, 'host CRC of "abc"');
  check(same(septets5(0xCADBBE3D, true), [0x3D, 0x7C, 0x6E, 0x56, 0x0C]), 'CRC septets of "abc"');
  check(same(pack([0x80, 1, 2, 3, 4, 5, 6, 0xFF]), [0x40, 0, 1, 2, 3, 4, 5, 6, 0x40, 0x7F]), 'packing vector');
  check(same(writeBlock(0x57, 0x1000, [0x80, 1, 2, 3, 4, 5, 6, 0xFF]),
    [0xF0, 0x52, 0x00, 0x57, 0x02, 0x00, 0x20, 0x00, 0x00, 0x00, 0x08, 0x00, 0x40, 0x00, 0x01, 0x02, 0x03,
      0x04, 0x05, 0x06, 0x40, 0x7F, 0x14, 0x51, 0x21, 0x38, 0x09, 0xF7]), 'Write Block vector');
  check(same(eraseRange(0x57, 0xEF000, 0x1000),
    [0xF0, 0x52, 0x00, 0x57, 0x0A, 0x00, 0x60, 0x3B, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0xF7]), 'Erase Range vector');
  check(writeBlock(0x57, 0, new Uint8Array(2048)).length === 2359, 'a 2048-byte Write Block is 2359 bytes');
}

async function updateSession() {
  const FAM = 0x58;
  const { nav, unit } = load({ mode: 'unit', family: FAM });
  const h = await openHost(nav);
  let sentByHost = 0;
  const send = (m) => { sentByHost++; return h.exchange(m); };

  check(h.access.sysexEnabled === true, 'sysexEnabled with {sysex:true}');
  check(h.access.inputs.size === 1 && h.access.outputs.size === 1, 'one input and one output');
  check(h.input.name === 'TAVO RX Series' && h.output.name === 'TAVO RX Series', 'default port name');
  check(h.input.type === 'input' && h.output.type === 'output' && h.input.state === 'connected', 'port type and state');
  check(h.input.connection === 'open', 'setting onmidimessage opens the input');

  const id = await send(identityRequest());
  check(id && id.fresh && id.data.length === 15 && same(id.data.slice(0, 6), [0xF0, 0x7E, 0x00, 0x06, 0x02, 0x52]) &&
    id.data[6] === FAM && id.data[14] === 0xF7, 'Identity Reply, got ' + hex(id && id.data));
  check(typeof (id && id.timeStamp) === 'number', 'message events carry a timeStamp');

  sentByHost++;
  h.output.send(Uint8Array.from(beginUpdate(FAM)));  // ordinary Uint8Array accepted
  const begun = await h.next();
  check(begun && same(begun.data, statusMsg(FAM, 0)), 'Begin Update answered with Status 0, got ' + hex(begun && begun.data));

  const A = 0x3FD000;
  const d1 = testData(1, 2048);
  const d2 = testData(2, 2048);
  const steps = [
    { what: 'erase the third region', msg: eraseRange(FAM, A, 0x3000), code: 0, erase: [A, 0x3000] },
    { what: 'block with correct CRC', msg: writeBlock(FAM, A, d1), code: 0, write: A },
    { what: 'block with corrupted CRC', msg: writeBlock(FAM, A + 2048, d2, { corruptCrc: true }), code: 8, write: A + 2048 },
    { what: 'same block sent again, correct', msg: writeBlock(FAM, A + 2048, d2), code: 0, write: A + 2048 },
    { what: 'block into flash never erased', msg: writeBlock(FAM, 0x0, d1), code: 3, write: 0 },
    { what: 'block over written flash', msg: writeBlock(FAM, A, d2), code: 3, write: A },
    { what: 'erase not on a 4 KiB boundary', msg: eraseRange(FAM, A + 0x100, 0x1000), code: 3 },
    { what: 'block for family 0x57', msg: writeBlock(0x57, A + 4096, d1), code: null },
    { what: 'block whose length field disagrees', msg: writeBlock(FAM, A + 4096, d1, { lengthField: 2047 }), code: null },
  ];
  for (const s of steps) {
    const got = await (s.code === null ? (sentByHost++, h.output.send(s.msg), h.next(60)) : send(s.msg));
    if (s.code === null) check(got === null, s.what + ': no answer expected, got ' + hex(got && got.data));
    else check(got && same(got.data, statusMsg(FAM, s.code)), s.what + ': expected Status ' + s.code + ', got ' + hex(got && got.data));
  }
  const end = await send(endUpdate(FAM));
  check(end && same(end.data, statusMsg(FAM, 0)), 'End Update answered with Status 0, got ' + hex(end && end.data));

  const ff = new Uint8Array(0x2000).fill(0xFF);
  check(unit.regionDigest(A, 2048) === digestOf(d1), 'flash holds the first block');
  check(unit.regionDigest(A + 2048, 2048) === digestOf(d2), 'flash holds the block sent again');
  check(unit.regionDigest(A + 4096, 0x2000) === digestOf(ff), 'rest of the region erased');
  check(unit.regionDigest(0, 0x1000) === digestOf(new Uint8Array(0x1000)), 'flash outside the erase untouched');

  const r = unit.record();
  const writes = steps.filter((s) => s.write !== undefined);
  let retries = 0;
  writes.forEach((s, i) => { if (i && writes[i - 1].write === s.write) retries++; });
  check(r.received.identityRequest === 1 && r.received.beginUpdate === 1 && r.received.endUpdate === 1, 'counts of identity, begin, end');
  check(r.received.eraseRange === steps.filter((s) => s.erase).length + 1, 'erase count');
  check(r.received.writeBlock === writes.length, 'write count ' + r.received.writeBlock);
  check(r.writeBlocksAcked === writes.filter((s) => s.code === 0).length, 'acknowledged writes ' + r.writeBlocksAcked);
  check(r.crcErrors === writes.filter((s) => s.code === 8).length, 'CRC errors ' + r.crcErrors);
  check(r.retries === retries, 'retries ' + r.retries + ', expected ' + retries);
  check(r.endUpdate === true, 'End Update recorded');
  check(same(r.erases.map((e) => [e.address, e.size]).flat(), steps.filter((s) => s.erase).flatMap((s) => s.erase)), 'erases recorded');
  check(r.unparsedCount === steps.filter((s) => s.code === null).length && r.foreignModel === 1, 'unparsed messages recorded: ' + JSON.stringify(r.unparsed));
  check(unit.sent() === sentByHost, 'sent() ' + unit.sent() + ', host sent ' + sentByHost);

  // Transport refusals and the unit vanishing, on the same access.
  const sab = new Uint8Array(new SharedArrayBuffer(6));
  sab.set(identityRequest());
  const t = throwsNamed(() => h.output.send(sab), 'TypeError');
  check(t === true, 'send from a SharedArrayBuffer must throw TypeError: ' + t);
  for (const bad of [[0xF0, 0x52, 0x00], [0x90, 60], [60, 100], [0xF0, 0x52, 0x90, 0xF7], [0xF7]]) {
    const r = throwsNamed(() => h.output.send(bad), 'TypeError');
    check(r === true, 'sending ' + hex(bad) + ' must throw TypeError: ' + r);
  }
  check(unit.sent() === sentByHost, 'refused sends reach nothing');

  const events = { access: 0, input: 0, output: 0 };
  h.access.onstatechange = (e) => { if (e.port) events.access++; };
  h.input.addEventListener('statechange', () => events.input++);
  h.output.addEventListener('statechange', () => events.output++);
  h.output.send(beginUpdate(FAM));  // its answer must die with the unit, even if the unit is back in time
  unit.unplug();
  check(h.input.state === 'disconnected' && h.output.state === 'disconnected' && h.input.connection === 'pending',
    'ports disconnected (open input pending) after unplug: ' + h.input.state + '/' + h.input.connection);
  check(events.access === 2 && events.input === 1 && events.output === 1, 'statechange on unplug: ' + JSON.stringify(events));
  const s = throwsNamed(() => h.output.send(identityRequest()), 'InvalidStateError');
  check(s === true, 'send after unplug must throw InvalidStateError: ' + s);

  unit.plugBack();
  check(h.input.state === 'connected' && h.input.connection === 'open', 'input back and open after plugBack');
  check(events.access === 4 && events.input === 2 && events.output === 2, 'statechange on plugBack: ' + JSON.stringify(events));
  const lost = await h.next(60);
  check(lost === null, 'an answer pending when the unit vanished never arrives, got ' + hex(lost && lost.data));
  const again = await h.exchange(identityRequest());
  check(again && again.data[6] === FAM, 'identity answered after plugBack');
  const stale = await h.exchange(eraseRange(FAM, A, 0x1000));
  check(stale && stale.data[4] === 0 && stale.data[5] !== 0, 'erase without a Begin Update after replugging is refused, got ' + hex(stale && stale.data));
}

async function sysexNotGranted() {
  const { nav, unit } = load({ mode: 'unit' });
  const h = await openHost(nav, {});
  const withSysex = await openHost(nav);
  check(h.access.sysexEnabled === false, 'sysexEnabled false without {sysex:true}');
  const e = throwsNamed(() => h.output.send(identityRequest()), 'InvalidAccessError');
  check(e === true, 'SysEx without permission must throw InvalidAccessError: ' + e);
  h.output.send([0x90, 60, 100]);
  check(unit.record().shortMessages === 1 && unit.sent() === 1, 'short message still goes out');
  const id = await withSysex.exchange(identityRequest());
  check(id && id.data[4] === 0x02, 'the access with SysEx gets the Identity Reply');
  check(h.queue.length === 0, 'the access without SysEx gets no SysEx');
}

// Each case: a fresh unit with its configuration, then host messages and the answers expected.
async function faultCases() {
  const d = testData(3, 2048);
  const ok = statusMsg(0x57, 0);
  const prelude = [[beginUpdate(0x57), [ok]], [eraseRange(0x57, 0, 0x40000), [ok]]];
  const cases = [
    { name: 'crcAlways', config: { faults: { crcAlways: true } },
      steps: [...prelude, [writeBlock(0x57, 0, d), [statusMsg(0x57, 8)]], [writeBlock(0x57, 0, d), [statusMsg(0x57, 8)]]],
      after: (r) => r.crcErrors === 2 && r.writeBlocksAcked === 0 },
    { name: 'crcErrorOnWrites', config: { faults: { crcErrorOnWrites: [1] } },
      steps: [...prelude, [writeBlock(0x57, 0, d), [ok]], [writeBlock(0x57, 2048, d), [statusMsg(0x57, 8)]], [writeBlock(0x57, 2048, d), [ok]]],
      after: (r) => r.crcErrors === 1 && r.retries === 1 && r.writeBlocksAcked === 2 },
    { name: 'notInUpdateMode', config: { faults: { notInUpdateMode: true } },
      steps: [[beginUpdate(0x57), [statusMsg(0x57, 11)]]], after: (r) => r.received.beginUpdate === 1 },
    { name: 'writeAck echo', config: { writeAck: 'echo' },
      steps: [...prelude, [writeBlock(0x57, 0, d), [[0xF0, 0x52, 0x00, 0x57, 0x02, 0xF7]]]], after: (r) => r.writeBlocksAcked === 1 },
    { name: 'askHostIdentity', config: { askHostIdentity: true },
      steps: [[beginUpdate(0x57), [identityRequest().map((b, i) => (i === 2 ? 0x7F : b)), ok]],
        [[0xF0, 0x7E, 0x00, 0x06, 0x02, 0x52, 0x57, 0, 0, 0, 0x31, 0x30, 0x30, 0x30, 0xF7], []]],
      after: (r) => r.unitIdentityRequests === 1 && r.hostIdentityReplies.length === 1 && r.hostIdentityReplies[0].family === 0x57 },
    { name: 'unplugAfterBlocks', config: { faults: { unplugAfterBlocks: 2 } },
      steps: [...prelude, [writeBlock(0x57, 0, d), [ok]], [writeBlock(0x57, 2048, d), [ok]]],
      after: (r, h) => r.writeBlocksAcked === 2 && h.output.state === 'disconnected' &&
        throwsNamed(() => h.output.send(writeBlock(0x57, 4096, d)), 'InvalidStateError') === true },
  ];
  for (const c of cases) {
    const { nav, unit } = load(Object.assign({ mode: 'unit' }, c.config));
    const h = await openHost(nav);
    for (const [msg, answers] of c.steps) {
      h.output.send(msg);
      for (const want of answers) {
        const got = await h.next();
        check(got && same(got.data, want), c.name + ': expected ' + hex(want) + ', got ' + hex(got && got.data));
      }
    }
    check((await h.next(40)) === null, c.name + ': no further answers');
    check(c.after(unit.record(), h), c.name + ': record ' + JSON.stringify(unit.record()));
  }

  // Slow unit: the answer waits at least the configured delay.
  const { nav } = load({ mode: 'unit', faults: { answerDelayMs: 80 } });
  const h = await openHost(nav);
  const t0 = Date.now();
  const got = await h.exchange(identityRequest(), 500);
  const took = Date.now() - t0;
  check(got && took >= 75, 'answerDelayMs 80: answer after ' + took + ' ms');
}

async function modes() {
  // As a page gets it: a bare script body, no module object, in a realm of its own.
  const vm = require('vm');
  const page = vm.createContext({ navigator: {}, __rxStandInConfig: { mode: 'unit', family: 0x58 },
    setTimeout, EventTarget, Event, DOMException, performance });
  vm.runInContext(require('fs').readFileSync(STANDIN, 'utf8'), page, { filename: 'init-script.js' });
  const pageAccess = await page.navigator.requestMIDIAccess({ sysex: true });
  check(pageAccess.outputs.size === 1 && typeof page.__rxStandIn.record === 'function',
    'loads as a plain init script and installs itself from __rxStandInConfig');
  check(page.__rxStandIn.config.family === 0x58, 'init script reads its configuration');

  // Chrome keeps requestMIDIAccess on the prototype; it must be gone from the chain.
  const chromeLike = Object.create({ requestMIDIAccess() { return Promise.reject(new Error('real')); } });
  const gone = load({ mode: 'no-webmidi' }, chromeLike);
  check(!('requestMIDIAccess' in gone.nav), 'no-webmidi leaves no requestMIDIAccess');

  const refused = load({ mode: 'refuse' });
  let err = null;
  try { await refused.nav.requestMIDIAccess({ sysex: true }); } catch (e) { err = e; }
  check(err && err.name === 'NotAllowedError' && err instanceof DOMException, 'refuse rejects with NotAllowedError, got ' + err);

  const empty = load({ mode: 'no-devices', portName: 'TAVO RX Series (2)', manufacturer: 'Acme' });
  const access = await empty.nav.requestMIDIAccess({ sysex: true });
  check(access.inputs.size === 0 && access.outputs.size === 0, 'no-devices: no ports');
  let seen = 0;
  access.addEventListener('statechange', (e) => { if (e.port.state === 'connected') seen++; });
  empty.unit.plugBack();
  const out = [...access.outputs.values()][0];
  check(seen === 2 && out && out.name === 'TAVO RX Series (2)' && out.manufacturer === 'Acme', 'a unit plugged in later appears');
}

(async function main() {
  codecVectors();
  await updateSession();
  await sysexNotGranted();
  await faultCases();
  await modes();
  if (failures) {
    console.error(failures + ' of ' + checks + ' checks failed');
    process.exit(1);
  }
  console.log('stand-in self-test: all ' + checks + ' checks passed');
})().catch((e) => {
  console.error('FAIL: self-test crashed: ' + (e && e.stack || e));
  process.exit(2);
});
