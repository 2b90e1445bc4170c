// Web MIDI stand-in: an RX-300 in firmware update mode behind a fake
// navigator.requestMIDIAccess. Injected before the page's own scripts
// (Playwright addInitScript); reads globalThis.__rxStandInConfig and exposes
// globalThis.__rxStandIn for the test to inspect and steer the unit.
(function () {
  'use strict';

  const root = globalThis;

  const FLASH_SIZE = 0x400000;   // 4 MiB
  const SECTOR = 0x1000;         // erase granularity of the unit
  const MANUFACTURER = 0x52;
  const MAX_UNPARSED_KEPT = 50;

  // Status codes the unit answers with. 2 is the unit's own code for a
  // command that needs a Begin Update first; the host only tells 0/3/8/11 apart.
  const ST_OK = 0;
  const ST_SEQUENCE = 2;
  const ST_FLASH = 3;
  const ST_CRC = 8;
  const ST_NOT_UPDATE_MODE = 11;

  // ---- CRC-32 (reflected, polynomial 0xEDB88320) ------------------------

  const CRC_TABLE = (function () {
    const t = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = (c & 1) ? (0xEDB88320 ^ (c >>> 1)) : (c >>> 1);
      t[n] = c >>> 0;
    }
    return t;
  })();

  // The register after the last byte, without the final complement: this is
  // what a Write Block carries.
  function crcRegister(bytes, start, end) {
    let r = 0xFFFFFFFF;
    for (let i = start; i < end; i++) r = CRC_TABLE[(r ^ bytes[i]) & 0xFF] ^ (r >>> 8);
    return r >>> 0;
  }

  function hex(bytes, max) {
    const n = Math.min(bytes.length, max === undefined ? bytes.length : max);
    let s = '';
    for (let i = 0; i < n; i++) s += (i ? ' ' : '') + bytes[i].toString(16).toUpperCase().padStart(2, '0');
    return n < bytes.length ? s + ' …' : s;
  }

  function domException(message, name) {
    if (typeof root.DOMException === 'function') return new root.DOMException(message, name);
    const e = new Error(message);
    e.name = name;
    return e;
  }

  function isSharedBuffer(buf) {
    // Tag check rather than instanceof, so it holds across realms.
    return Object.prototype.toString.call(buf) === '[object SharedArrayBuffer]';
  }

  // ---- Events ------------------------------------------------------------

  class StandInConnectionEvent extends Event {
    constructor(type, port) {
      super(type);
      Object.defineProperty(this, 'port', { value: port, enumerable: true });
    }
  }

  class StandInMessageEvent extends Event {
    constructor(type, data) {
      super(type);
      Object.defineProperty(this, 'data', { value: data, enumerable: true });
    }
  }

  function messageEvent(data) {
    // The browser's own event class when there is one, so the page sees what Chrome gives it.
    if (typeof root.MIDIMessageEvent === 'function') {
      try { return new root.MIDIMessageEvent('midimessage', { data }); } catch (e) { /* fall through */ }
    }
    return new StandInMessageEvent('midimessage', data);
  }

  // An on<type> attribute that behaves like the platform's: one listener,
  // registered when first set, calling whatever handler is current.
  function defineHandlerAttribute(target, type, onSet) {
    let handler = null;
    let registered = false;
    Object.defineProperty(target, 'on' + type, {
      configurable: true,
      enumerable: true,
      get() { return handler; },
      set(v) {
        handler = typeof v === 'function' ? v : null;
        if (!registered) {
          registered = true;
          EventTarget.prototype.addEventListener.call(target, type, function (e) {
            if (handler) handler.call(target, e);
          });
        }
        if (handler && onSet) onSet();
      },
    });
  }

  // ---- MIDI byte-stream validation (as Chrome does in MIDIOutput.send) ---

  const DATA_BYTES = { 0x80: 2, 0x90: 2, 0xA0: 2, 0xB0: 2, 0xC0: 1, 0xD0: 1, 0xE0: 2 };
  const SYSTEM_DATA_BYTES = { 0xF1: 1, 0xF2: 2, 0xF3: 1, 0xF6: 0, 0xF8: 0, 0xFA: 0, 0xFB: 0, 0xFC: 0, 0xFE: 0, 0xFF: 0 };

  // Splits bytes into whole messages; throws what Chrome throws for bytes it refuses.
  function splitMessages(bytes, sysexAllowed) {
    const out = [];
    let i = 0;
    while (i < bytes.length) {
      const st = bytes[i];
      if (st < 0x80) throw new TypeError('Running status is not allowed at index ' + i + ' (' + st + ').');
      if (st === 0xF4 || st === 0xF5 || st === 0xF9 || st === 0xFD) {
        throw new TypeError('Reserved status is not allowed at index ' + i + ' (' + st + ').');
      }
      if (st === 0xF7) throw new TypeError('Unexpected end of system exclusive message at index ' + i + '.');
      if (st === 0xF0) {
        if (!sysexAllowed) throw domException('System exclusive message is not allowed at index ' + i + ' (' + st + ').', 'InvalidAccessError');
        const msg = [0xF0];
        let j = i + 1;
        for (; j < bytes.length; j++) {
          const b = bytes[j];
          if (b === 0xF7) break;
          if (b >= 0xF8 && b !== 0xF9 && b !== 0xFD) { out.push([b]); continue; } // real-time may interleave
          if (b >= 0x80) throw new TypeError('Found status ' + b + ' in system exclusive message at index ' + j + '.');
          msg.push(b);
        }
        if (j >= bytes.length) throw new TypeError('Message is incomplete.');
        msg.push(0xF7);
        out.push(msg);
        i = j + 1;
        continue;
      }
      const n = st >= 0xF0 ? SYSTEM_DATA_BYTES[st] : DATA_BYTES[st & 0xF0];
      if (i + n >= bytes.length) throw new TypeError('Message is incomplete.');
      for (let k = 1; k <= n; k++) {
        if (bytes[i + k] >= 0x80) throw new TypeError('Unexpected status byte at index ' + (i + k) + '.');
      }
      out.push(Array.prototype.slice.call(bytes, i, i + n + 1));
      i += n + 1;
    }
    return out;
  }

  // Converts send()'s argument the way Chrome's bindings do.
  function bytesFromSendArgument(data) {
    if (ArrayBuffer.isView(data)) {
      if (isSharedBuffer(data.buffer)) {
        throw new TypeError("Failed to execute 'send' on 'MIDIOutput': The provided ArrayBufferView value must not be shared.");
      }
      if (Object.prototype.toString.call(data) === '[object Uint8Array]') return Uint8Array.from(data);
    }
    if (data == null || typeof data[Symbol.iterator] !== 'function') {
      throw new TypeError("Failed to execute 'send' on 'MIDIOutput': The provided value cannot be converted to a sequence.");
    }
    const list = Array.from(data, (v) => Number(v) >>> 0);
    for (let i = 0; i < list.length; i++) {
      if (list[i] > 0xFF) throw new TypeError('The value at index ' + i + ' (' + list[i] + ') is greater than 0xFF.');
    }
    return Uint8Array.from(list);
  }

  // ---- The unit ------------------------------------------------------------

  function createUnit(cfg, hooks) {
    const flash = new Uint8Array(FLASH_SIZE).fill(cfg.initialFill);
    const faults = cfg.faults;
    const rec = {
      received: { identityRequest: 0, identityReply: 0, beginUpdate: 0, eraseRange: 0, writeBlock: 0, endUpdate: 0, status: 0 },
      shortMessages: 0,
      answered: {},              // status code -> count
      writeBlocksAcked: 0,
      crcErrors: 0,              // Write Blocks answered with status 8
      retries: 0,                // Write Blocks for the same address as the Write Block before
      endUpdate: false,
      erases: [],                // {address, size} of every erase carried out
      acked: [],                 // address of every Write Block acknowledged, in order
      hostStatus: [],            // codes of Status messages the host sent
      hostIdentityReplies: [],   // {family, bytes} of Identity Replies the host sent
      unitIdentityRequests: 0,   // Identity Requests the unit sent to the host
      foreignModel: 0,           // manufacturer messages with another family code
      unparsed: [],              // {reason, length, bytes}
      unparsedCount: 0,
      undelivered: 0,            // answers no open input was there to take
    };
    let sentCount = 0;
    let connected = cfg.mode === 'unit';
    let inUpdate = false;
    let generation = 0;          // bumped on unplug so that pending answers die with the unit
    let writeIndex = 0;
    let lastWriteAddress = null;

    function unparsed(msg, reason) {
      rec.unparsedCount++;
      if (rec.unparsed.length < MAX_UNPARSED_KEPT) rec.unparsed.push({ reason, length: msg.length, bytes: hex(msg, 32) });
    }

    function answer(bytes, after) {
      const gen = generation;
      setTimeout(function () {
        if (gen !== generation || !connected) return;
        if (!hooks.deliver(Uint8Array.from(bytes))) rec.undelivered++;
        if (after) after();
      }, cfg.faults.answerDelayMs);
    }

    function status(code, after) {
      rec.answered[code] = (rec.answered[code] || 0) + 1;
      answer([0xF0, MANUFACTURER, 0x00, cfg.family, 0x00, code, 0xF7], after);
    }

    function allSeptets(msg) {
      for (let i = 1; i < msg.length - 1; i++) if (msg[i] > 0x7F) return false;
      return msg[msg.length - 1] === 0xF7;
    }

    // 5 septets, least significant first, of a signed 32-bit value; the upper
    // bits of the fifth must be copies of the sign as an arithmetic shift makes them.
    function signed35(msg, at) {
      const top = msg[at + 4];
      const v = (msg[at] | (msg[at + 1] << 7) | (msg[at + 2] << 14) | (msg[at + 3] << 21) | ((top & 0x0F) << 28)) | 0;
      const sign = v < 0 ? 0x70 : 0x00;
      return (top & 0x70) === sign ? v : null;
    }

    function crcSeptets(crc) {
      const s = [];
      for (let i = 0; i < 5; i++) s.push((crc >>> (7 * i)) & 0x7F);
      return s;
    }

    function inFlash(address, size) {
      return address >= 0 && size >= 0 && address + size <= FLASH_SIZE;
    }

    function onIdentityRequest(msg) {
      if (msg.length !== 6) return unparsed(msg, 'Identity Request of wrong length');
      if (msg[2] !== 0x00 && msg[2] !== 0x7F) return unparsed(msg, 'Identity Request for another device ID');
      rec.received.identityRequest++;
      // Family code low/high, member code, then the unit's own revision digits "0300".
      answer([0xF0, 0x7E, 0x00, 0x06, 0x02, MANUFACTURER, cfg.family, 0x00, 0x00, 0x00, 0x30, 0x33, 0x30, 0x30, 0xF7]);
    }

    function onBeginUpdate(msg) {
      if (msg.length !== 6) return unparsed(msg, 'Begin Update of wrong length');
      rec.received.beginUpdate++;
      if (faults.notInUpdateMode) return status(ST_NOT_UPDATE_MODE);
      inUpdate = true;
      if (cfg.askHostIdentity) {
        // Ask before answering, so the host has to answer while it waits for our Status.
        rec.unitIdentityRequests++;
        answer([0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7]);
      }
      status(ST_OK);
    }

    function onEraseRange(msg) {
      if (msg.length !== 16 || !allSeptets(msg)) return unparsed(msg, 'Erase Range of wrong length or with non-septet bytes');
      const address = signed35(msg, 5);
      const size = signed35(msg, 10);
      if (address === null || size === null) return unparsed(msg, 'Erase Range with inconsistent sign septet');
      rec.received.eraseRange++;
      if (!inUpdate) return status(ST_SEQUENCE);
      if (size <= 0 || !inFlash(address, size) || address % SECTOR || size % SECTOR) return status(ST_FLASH);
      flash.fill(0xFF, address, address + size);
      rec.erases.push({ address, size });
      status(ST_OK);
    }

    function onWriteBlock(msg) {
      if (msg.length < 18 || !allSeptets(msg)) return unparsed(msg, 'Write Block too short or with non-septet bytes');
      const address = signed35(msg, 5);
      if (address === null) return unparsed(msg, 'Write Block with inconsistent sign septet');
      const length = msg[10] | (msg[11] << 7);
      const packed = length + Math.ceil(length / 7);
      if (msg.length !== 18 + packed) {
        return unparsed(msg, 'Write Block of ' + msg.length + ' bytes, its length field ' + length + ' asks for ' + (18 + packed));
      }
      const data = new Uint8Array(length);
      for (let g = 0, src = 12; g * 7 < length; g++) {
        const n = Math.min(7, length - g * 7);
        const high = msg[src];
        if (high & ((1 << (7 - n)) - 1)) return unparsed(msg, 'Write Block with unused high-bit flags set in group ' + g);
        for (let j = 0; j < n; j++) data[g * 7 + j] = msg[src + 1 + j] | (((high >> (6 - j)) & 1) << 7);
        src += n + 1;
      }
      rec.received.writeBlock++;
      const index = writeIndex++;
      if (lastWriteAddress === address) rec.retries++;
      lastWriteAddress = address;

      if (!inUpdate) return status(ST_SEQUENCE);
      const expected = crcSeptets(crcRegister(data, 0, length));
      const at = 12 + packed;
      let crcOk = true;
      for (let i = 0; i < 5; i++) if (msg[at + i] !== expected[i]) crcOk = false;
      if (!crcOk || faults.crcAlways || faults.crcErrorOnWrites.indexOf(index) >= 0) {
        rec.crcErrors++;
        return status(ST_CRC);
      }
      if (!inFlash(address, length)) return status(ST_FLASH);
      for (let i = address; i < address + length; i++) if (flash[i] !== 0xFF) return status(ST_FLASH);
      flash.set(data, address);
      rec.writeBlocksAcked++;
      rec.acked.push(address);
      const unplugNow = faults.unplugAfterBlocks > 0 && rec.writeBlocksAcked === faults.unplugAfterBlocks;
      const after = unplugNow ? hooks.unplug : undefined;
      if (cfg.writeAck === 'echo') {
        // The other acknowledgement the host must take: a message with command 02.
        answer([0xF0, MANUFACTURER, 0x00, cfg.family, 0x02, 0xF7], after);
      } else {
        status(ST_OK, after);
      }
    }

    function onEndUpdate(msg) {
      if (msg.length !== 6) return unparsed(msg, 'End Update of wrong length');
      rec.received.endUpdate++;
      rec.endUpdate = true;
      if (!inUpdate) return status(ST_SEQUENCE);
      inUpdate = false;
      status(ST_OK);
    }

    function receive(msg) {
      sentCount++;
      if (!connected) return;
      if (msg[0] !== 0xF0) { rec.shortMessages++; return; }
      if (msg.length < 6) return unparsed(msg, 'too short');
      if (msg[1] === 0x7E) {
        if (msg[3] === 0x06 && msg[4] === 0x01) return onIdentityRequest(msg);
        if (msg[3] === 0x06 && msg[4] === 0x02) {
          rec.received.identityReply++;
          rec.hostIdentityReplies.push({ family: msg.length > 7 ? msg[6] : null, bytes: hex(msg) });
          return;
        }
        return unparsed(msg, 'universal message the unit does not know');
      }
      if (msg[1] !== MANUFACTURER) return unparsed(msg, 'another manufacturer');
      if (msg[2] !== 0x00 && msg[2] !== 0x7F) return unparsed(msg, 'another device ID');
      if (msg[3] !== cfg.family) { rec.foreignModel++; return unparsed(msg, 'family code ' + msg[3] + ', not ' + cfg.family); }
      switch (msg[4]) {
        case 0x00:
          rec.received.status++;
          rec.hostStatus.push(msg.length === 7 ? msg[5] : null);
          return;
        case 0x01: return onBeginUpdate(msg);
        case 0x02: return onWriteBlock(msg);
        case 0x04: return onEndUpdate(msg);
        case 0x0A: return onEraseRange(msg);
        default: return unparsed(msg, 'unknown command ' + msg[4]);
      }
    }

    return {
      receive,
      get connected() { return connected; },
      setConnected(v) {
        if (v === connected) return false;
        connected = v;
        generation++;
        inUpdate = false;  // vanishing ends the session; a returning unit starts afresh
        return true;
      },
      sent() { return sentCount; },
      record() { return JSON.parse(JSON.stringify(rec)); },
      flash,
    };
  }

  // ---- Configuration -------------------------------------------------------

  function normalize(config) {
    const c = config || {};
    const f = c.faults || {};
    return {
      mode: c.mode || 'unit',
      portName: c.portName || 'TAVO RX Series',
      manufacturer: c.manufacturer !== undefined ? String(c.manufacturer) : 'TAVO',
      family: c.family !== undefined ? (c.family & 0x7F) : 0x57,
      writeAck: c.writeAck === 'echo' ? 'echo' : 'status',
      askHostIdentity: !!c.askHostIdentity,
      initialFill: c.initialFill !== undefined ? (c.initialFill & 0xFF) : 0x00,
      faults: {
        crcAlways: !!f.crcAlways,
        crcErrorOnWrites: Array.isArray(f.crcErrorOnWrites) ? f.crcErrorOnWrites.slice() : [],
        unplugAfterBlocks: f.unplugAfterBlocks > 0 ? Math.floor(f.unplugAfterBlocks) : 0,
        answerDelayMs: f.answerDelayMs > 0 ? Number(f.answerDelayMs) : 0,
        notInUpdateMode: !!f.notInUpdateMode,
      },
    };
  }

  // ---- Installation --------------------------------------------------------

  const MIDI_GLOBALS = ['MIDIAccess', 'MIDIPort', 'MIDIInput', 'MIDIOutput', 'MIDIInputMap', 'MIDIOutputMap',
    'MIDIMessageEvent', 'MIDIConnectionEvent'];

  function removeWebMidi(nav) {
    for (let o = nav; o; o = Object.getPrototypeOf(o)) {
      if (Object.prototype.hasOwnProperty.call(o, 'requestMIDIAccess')) delete o.requestMIDIAccess;
    }
    for (const name of MIDI_GLOBALS) {
      if (Object.prototype.hasOwnProperty.call(root, name)) delete root[name];
    }
  }

  function patchPermissions(nav, state) {
    const perms = nav.permissions;
    if (!perms || typeof perms.query !== 'function') return;
    const original = perms.query.bind(perms);
    perms.query = function (descriptor) {
      if (descriptor && descriptor.name === 'midi') return Promise.resolve({ name: 'midi', state, onchange: null });
      return original(descriptor);
    };
  }

  function install(config) {
    const cfg = normalize(config);
    const nav = root.navigator;
    const accesses = [];
    let unit;

    function deliver(bytes) {
      let taken = false;
      for (const a of accesses) if (a.deliver(bytes)) taken = true;
      return taken;
    }

    function setConnected(v) {
      if (!unit.setConnected(v)) return;
      for (const a of accesses) a.connectionChanged(v);
    }

    unit = createUnit(cfg, { deliver, unplug: () => setConnected(false) });

    function makeAccess(sysex) {
      const accessObj = new (class MIDIAccess extends EventTarget {})();
      const listed = { value: unit.connected };  // a port shows in the maps once its device has appeared

      function fireStateChange(port) {
        port.dispatchEvent(new StandInConnectionEvent('statechange', port));
        accessObj.dispatchEvent(new StandInConnectionEvent('statechange', port));
      }

      function makePort(type) {
        let state = unit.connected ? 'connected' : 'disconnected';
        let connection = 'closed';
        const Base = type === 'input'
          ? class MIDIInput extends EventTarget {
            addEventListener(t, l, o) {
              super.addEventListener(t, l, o);
              if (t === 'midimessage') this.open();  // Chrome opens an input on a midimessage listener
            }
          }
          : class MIDIOutput extends EventTarget {};
        const port = new Base();
        const fields = {
          id: (type === 'input' ? 'rx-standin-in-' : 'rx-standin-out-') + accesses.length,
          name: cfg.portName,
          manufacturer: cfg.manufacturer,
          type,
          version: '1.0',
        };
        for (const k of Object.keys(fields)) Object.defineProperty(port, k, { value: fields[k], enumerable: true });
        Object.defineProperty(port, 'state', { enumerable: true, get: () => state });
        Object.defineProperty(port, 'connection', { enumerable: true, get: () => connection });
        defineHandlerAttribute(port, 'statechange');

        function setConnection(c) {
          if (c === connection) return;
          connection = c;
          fireStateChange(port);
        }
        port.open = function () {
          if (connection === 'closed') setConnection(state === 'connected' ? 'open' : 'pending');
          return Promise.resolve(port);
        };
        port.close = function () {
          setConnection('closed');
          return Promise.resolve(port);
        };
        port._deviceChanged = function (present) {
          state = present ? 'connected' : 'disconnected';
          if (present && connection === 'pending') connection = 'open';
          else if (!present && connection === 'open') connection = 'pending';
          fireStateChange(port);
        };

        if (type === 'input') {
          defineHandlerAttribute(port, 'midimessage', () => port.open());
          port._deliver = function (bytes) {
            if (state !== 'connected' || connection !== 'open') return false;
            if (bytes[0] === 0xF0 && !sysex) return false;
            port.dispatchEvent(messageEvent(Uint8Array.from(bytes)));
            return true;
          };
        } else {
          port.send = function (data, timestamp) {
            const bytes = bytesFromSendArgument(data);
            if (state !== 'connected') {
              throw domException("Failed to execute 'send' on 'MIDIOutput': The port is disconnected.", 'InvalidStateError');
            }
            const messages = splitMessages(bytes, sysex);
            if (connection === 'closed') port.open();
            const now = typeof performance !== 'undefined' ? performance.now() : Date.now();
            const wait = typeof timestamp === 'number' && timestamp > now ? timestamp - now : 0;
            const hand = () => { for (const m of messages) unit.receive(m); };
            if (wait > 0) setTimeout(hand, wait); else hand();
          };
          port.clear = function () {};
        }
        return port;
      }

      const input = makePort('input');
      const output = makePort('output');

      Object.defineProperty(accessObj, 'sysexEnabled', { value: sysex, enumerable: true });
      // A fresh map on every read, as Chrome hands out.
      Object.defineProperty(accessObj, 'inputs', { enumerable: true, get: () => new Map(listed.value ? [[input.id, input]] : []) });
      Object.defineProperty(accessObj, 'outputs', { enumerable: true, get: () => new Map(listed.value ? [[output.id, output]] : []) });
      defineHandlerAttribute(accessObj, 'statechange');

      const record = {
        deliver: (bytes) => input._deliver(bytes),
        connectionChanged(present) {
          if (present) listed.value = true;
          input._deviceChanged(present);
          output._deviceChanged(present);
        },
      };
      accesses.push(record);
      return accessObj;
    }

    const api = {
      config: JSON.parse(JSON.stringify(cfg)),
      record: () => unit.record(),
      sent: () => unit.sent(),
      // Standard CRC-32 (IEEE 802.3, with the final complement) of a flash
      // range as 8 lowercase hex digits: the same as zlib.crc32 of those bytes.
      regionDigest(address, length) {
        if (!(address >= 0 && length >= 0 && address + length <= FLASH_SIZE)) throw new RangeError('range outside the flash');
        return ((~crcRegister(unit.flash, address, address + length)) >>> 0).toString(16).padStart(8, '0');
      },
      unplug() { setConnected(false); },
      plugBack() { setConnected(true); },
    };
    root.__rxStandIn = api;

    if (!nav) return api;
    if (cfg.mode === 'no-webmidi') {
      removeWebMidi(nav);
      return api;
    }
    patchPermissions(nav, cfg.mode === 'refuse' ? 'denied' : 'granted');
    const requestMIDIAccess = function requestMIDIAccess(options) {
      const sysex = !!(options && options.sysex);
      return new Promise(function (resolve, reject) {
        setTimeout(function () {
          if (cfg.mode === 'refuse') reject(domException('Permission denied.', 'NotAllowedError'));
          else resolve(makeAccess(sysex));
        }, 0);
      });
    };
    Object.defineProperty(nav, 'requestMIDIAccess', { value: requestMIDIAccess, configurable: true, writable: true, enumerable: true });
    return api;
  }

  const exported = { install, crcRegister };
  if (typeof module !== 'undefined' && module.exports) module.exports = exported;
  if (root.navigator) install(root.__rxStandInConfig);
})();
