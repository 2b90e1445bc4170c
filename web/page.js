// The page around the updater's program (rx300-updater.js, WebAssembly with threads): it asks
// the browser for MIDI with SysEx, draws the program's dialogs and message boxes as the
// program's window layer tells it (Module.rxUi), carries the program's MIDI to and from the
// browser (Module.rxMidi), and keeps the browser from freezing or closing the tab while a run
// writes the unit's flash. Only this thread may touch the document and Web MIDI; the program
// calls in here and waits, so nothing here blocks.
"use strict";

(() => {
  const params = new URLSearchParams(location.search);
  const simulate = params.has("simulate");

  // The program's control and command ids that the page itself watches.
  const IDOK = 1;
  const IDCANCEL = 2;
  const IDYES = 6;
  const IDNO = 7;
  const SC_CLOSE = 0xf060;
  const UPDATER_TEMPLATE = 103;
  const EXECUTE = IDOK;
  const RESCAN = 1004;

  // ---------------------------------------------------------------- the page's own notices

  const notices = document.getElementById("notices");

  function notice(kind, title, lines, key) {
    if (key) {
      const old = notices.querySelector(`[data-key="${key}"]`);
      if (old) old.remove();
    }
    const box = document.createElement("div");
    box.className = `notice ${kind}`;
    if (key) box.dataset.key = key;
    const heading = document.createElement("strong");
    heading.textContent = title;
    box.append(heading);
    for (const line of lines) {
      const p = document.createElement("p");
      p.textContent = line;
      box.append(p);
    }
    notices.append(box);
    return box;
  }

  const kBrowsers =
    "Web MIDI with SysEx works in Chrome, Edge, Opera and other Chromium-based browsers " +
    "(Windows, macOS, Linux, ChromeOS, Android), and in Firefox once the site permission " +
    "add-on for this site is installed. Safari has no Web MIDI.";

  // ---------------------------------------------------------------- MIDI for the program

  // Ids and names travel as tab-separated lines: keep tabs and line ends out of them.
  const clean = (text) => String(text ?? "").replace(/[\t\r\n]/g, " ");

  const midi = {
    access: null,
    // Execute stays disabled: no Web MIDI, or no permission.
    blocked: false,
    inputs: new Map(), // handle -> { port, listener }
    outputs: new Map(), // handle -> port
    nextOutput: 1,

    listPorts() {
      if (!this.access) return "";
      const lines = [];
      for (const port of this.access.inputs.values()) {
        if (port.state !== "disconnected") lines.push(`i\t${clean(port.id)}\t${clean(port.name)}`);
      }
      for (const port of this.access.outputs.values()) {
        if (port.state !== "disconnected") lines.push(`o\t${clean(port.id)}\t${clean(port.name)}`);
      }
      return lines.join("\n");
    },

    findPort(ports, id) {
      if (!this.access) return null;
      for (const port of ports.values()) {
        if (clean(port.id) === id && port.state !== "disconnected") return port;
      }
      return null;
    },

    // `deliver` copies a message into the program's heap and hands it over.
    openInput(id, handle, deliver) {
      const port = this.findPort(this.access ? this.access.inputs : null, id);
      if (!port) return 0;
      const listener = (event) => {
        if (event.data && event.data.length) deliver(event.data);
      };
      port.addEventListener("midimessage", listener);
      if (typeof port.open === "function") port.open().catch(() => {});
      this.inputs.set(handle, { port, listener });
      return 1;
    },

    closeInput(handle) {
      const input = this.inputs.get(handle);
      if (!input) return;
      input.port.removeEventListener("midimessage", input.listener);
      this.inputs.delete(handle);
    },

    openOutput(id) {
      const port = this.findPort(this.access ? this.access.outputs : null, id);
      if (!port) return 0;
      if (typeof port.open === "function") port.open().catch(() => {});
      const handle = this.nextOutput++;
      this.outputs.set(handle, port);
      return handle;
    },

    closeOutput(handle) {
      this.outputs.delete(handle);
    },

    // `bytes` is the page's own copy: send() refuses a view of the program's shared heap.
    // The browser queues it and never says when it left; a port that is gone throws.
    send(handle, bytes) {
      const port = this.outputs.get(handle);
      if (!port || port.state === "disconnected") return 0;
      try {
        port.send(bytes);
        return 1;
      } catch (error) {
        console.warn("MIDI send refused:", error);
        return 0;
      }
    },

    // A unit plugged in or out: the lists change at the next Rescan Device, as in the window.
    onStateChange(event) {
      const port = event.port;
      if (!port || port.type !== "output") return;
      if (port.state === "connected") {
        notice("info", `MIDI device connected: ${port.name}`,
          ["Press Rescan Device to list it."], "device-state");
      } else if (port.state === "disconnected") {
        notice("warning", `MIDI device disconnected: ${port.name}`,
          ["Connect it again and press Rescan Device."], "device-state");
      }
    },
  };

  async function askForMidi() {
    if (typeof navigator.requestMIDIAccess !== "function") {
      midi.blocked = true;
      notice("error", "This browser has no Web MIDI.", [
        kBrowsers,
        "Open this page in such a browser to update a unit, or add ?simulate to the address " +
          "to try the updater with a simulated unit.",
      ], "midi");
      return;
    }
    try {
      midi.access = await navigator.requestMIDIAccess({ sysex: true });
      midi.access.addEventListener("statechange", (event) => midi.onStateChange(event));
    } catch (error) {
      midi.blocked = true;
      const refused = error && (error.name === "NotAllowedError" || error.name === "SecurityError");
      notice("error", refused ? "MIDI access with SysEx was refused." :
        `MIDI access failed: ${error && error.message ? error.message : error}`, [
        "The updater talks to the unit with SysEx messages and cannot work without them.",
        "Allow MIDI devices for this site (the icon at the left of the address bar, or the " +
          "browser's site settings), then reload the page.",
        kBrowsers,
      ], "midi");
    }
  }

  // ---------------------------------------------------------------- the program's windows

  const desktop = document.getElementById("desktop");
  const dialogs = new Map(); // number -> dialog state
  const boxes = new Map(); // number -> { element, backdrop }
  let module = null;

  // Dialog units to pixels, from the dialog font as Windows and the Qt window do: a quarter of
  // the average character width, an eighth of the font's height.
  function baseUnits(font) {
    const context = document.createElement("canvas").getContext("2d");
    context.font = font;
    const metrics = context.measureText("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const cx = Math.floor((Math.floor(metrics.width / 26) + 1) / 2);
    const height = metrics.fontBoundingBoxAscent !== undefined
      ? metrics.fontBoundingBoxAscent + metrics.fontBoundingBoxDescent
      : parseFloat(font) * 1.6;
    return { cx: Math.max(cx, 1), cy: Math.max(Math.round(height), 1) };
  }

  const mulDiv = (value, numerator, denominator) =>
    Math.floor((value * numerator + Math.floor(denominator / 2)) / denominator);

  function menuText(text) {
    return text.replace(/&(&?)/g, (all, second) => second);
  }

  function mnemonic(text) {
    const match = /(?:^|[^&])&([^&])/.exec(text);
    return match ? match[1].toUpperCase() : null;
  }

  function command(dialog, id) {
    if (module) module._rx_ui_command(dialog, id);
  }

  function sysCommand(dialog, id) {
    if (module) module._rx_ui_syscommand(dialog, id);
  }

  function closeMenus() {
    for (const menu of document.querySelectorAll(".window-menu")) menu.remove();
  }

  function openWindowMenu(state, anchor) {
    closeMenus();
    const menu = document.createElement("div");
    menu.className = "window-menu";
    menu.setAttribute("role", "menu");
    for (const item of state.menu) {
      if (item.separator) {
        menu.append(document.createElement("hr"));
        continue;
      }
      const entry = document.createElement("button");
      entry.setAttribute("role", "menuitem");
      entry.textContent = menuText(item.text);
      entry.addEventListener("click", () => {
        closeMenus();
        sysCommand(state.number, item.id);
      });
      menu.append(entry);
    }
    const frame = state.element.getBoundingClientRect();
    const at = anchor.getBoundingClientRect();
    menu.style.left = `${at.left - frame.left}px`;
    menu.style.top = `${at.bottom - frame.top}px`;
    state.element.append(menu);
    const first = menu.querySelector("button");
    if (first) first.focus();
  }

  document.addEventListener("mousedown", (event) => {
    if (!event.target.closest(".window-menu") && !event.target.closest(".menu-button")) closeMenus();
  });

  // Keys go to the window on top wherever the focus is, as a window's keys do: a button that a
  // run disables drops the focus to the page, and Return or Escape must still reach the window.
  document.addEventListener("keydown", (event) => {
    if (event.defaultPrevented || event.target.closest(".window-menu")) return;
    const stack = document.querySelectorAll(".dialog");
    const top = stack[stack.length - 1];
    if (top && top.rxKey) top.rxKey(event);
  });

  // The page's frame takes no input while a modal dialog or a box is over it.
  function updateInert() {
    const stack = [...document.querySelectorAll(".dialog")];
    const top = stack[stack.length - 1];
    for (const element of stack) element.inert = element !== top;
  }

  function controlEnabled(state, control) {
    if (midi.blocked && state.template === UPDATER_TEMPLATE && control.id === EXECUTE) return false;
    return control.enabled;
  }

  function applyEnabled(state, control) {
    const on = controlEnabled(state, control);
    if ("disabled" in control.element) control.element.disabled = !on;
    control.element.classList.toggle("disabled", !on);
  }

  const ui = {
    createDialog(number, parent, caption, cx, cy, pointSize, template) {
      const font = `${pointSize}pt "Segoe UI", "DejaVu Sans", system-ui, sans-serif`;
      const units = baseUnits(font);
      const element = document.createElement("div");
      element.className = "dialog";
      element.setAttribute("role", "dialog");
      element.dataset.template = String(template);
      element.style.font = font;
      const bar = document.createElement("div");
      bar.className = "caption";
      const menuButton = document.createElement("button");
      menuButton.className = "menu-button";
      menuButton.title = "Window menu";
      menuButton.setAttribute("aria-label", "Window menu");
      const icon = document.createElement("img");
      icon.src = "icon.png";
      icon.alt = "";
      menuButton.append(icon);
      const title = document.createElement("span");
      title.className = "title";
      title.textContent = caption;
      const close = document.createElement("button");
      close.className = "close-button";
      close.title = "Close";
      close.setAttribute("aria-label", "Close");
      close.textContent = "\u2715";
      close.addEventListener("click", () => command(number, IDCANCEL));
      bar.append(menuButton, title, close);
      const client = document.createElement("div");
      client.className = "client";
      const size = { x: 0, y: 0, cx, cy };
      client.style.width = `${mulDiv(size.cx, units.cx, 4)}px`;
      client.style.height = `${mulDiv(size.cy, units.cy, 8)}px`;
      element.append(bar, client);
      const state = {
        number, parent, template, element, client, units, title, caption,
        controls: new Map(), tabOrder: [], defaultId: null, backdrop: null,
        menu: [{ id: SC_CLOSE, text: "Close" }],
      };
      menuButton.addEventListener("click", () => openWindowMenu(state, menuButton));
      element.rxKey = (event) => this.onKey(state, event);
      dialogs.set(number, state);
    },

    addControl(number, id, kind, text, x, y, cx, cy, style) {
      const state = dialogs.get(number);
      if (!state) return;
      const { units } = state;
      const rect = {
        left: mulDiv(x, units.cx, 4),
        top: mulDiv(y, units.cy, 8),
        width: mulDiv(x + cx, units.cx, 4) - mulDiv(x, units.cx, 4),
        height: mulDiv(y + cy, units.cy, 8) - mulDiv(y, units.cy, 8),
      };
      let element;
      const control = { id, kind, enabled: true, element: null, items: [], lower: 0, upper: 100, pos: 0 };
      switch (kind) {
        case 0: // push button
          element = document.createElement("button");
          element.type = "button";
          element.textContent = menuText(text);
          if (style & 2) {
            state.defaultId = id;
            element.classList.add("default");
          }
          element.addEventListener("click", () => command(number, id));
          break;
        case 1: // static text
          element = document.createElement("div");
          element.className = "static";
          element.textContent = text;
          break;
        case 2: // static icon
          element = document.createElement("img");
          element.className = "icon";
          element.src = "icon.png";
          element.alt = "";
          break;
        case 3: // static picture
          element = document.createElement("div");
          element.className = "picture";
          break;
        case 4: // drop-down list; the template's height is that of the opened list
          element = document.createElement("select");
          rect.height = Math.round(units.cy * 1.6);
          break;
        case 5: { // progress bar
          element = document.createElement("div");
          element.className = "progress";
          element.setAttribute("role", "progressbar");
          const bar = document.createElement("div");
          bar.className = "bar";
          element.append(bar);
          control.bar = bar;
          break;
        }
        default: // edit field
          element = document.createElement("input");
          element.type = "text";
          element.value = text;
          element.readOnly = (style & 4) !== 0;
          if (style & 8) element.classList.add("noborder");
          break;
      }
      element.dataset.id = String(id);
      Object.assign(element.style, {
        left: `${rect.left}px`, top: `${rect.top}px`,
        width: `${rect.width}px`, height: `${rect.height}px`,
      });
      if (style & 1) {
        state.tabOrder.push(element);
      } else {
        element.tabIndex = -1;
      }
      control.element = element;
      if (id !== -1) state.controls.set(id, control);
      state.client.append(element);
      if (kind === 5) this.drawProgress(state, control);
    },

    showDialog(number) {
      const state = dialogs.get(number);
      if (!state) return;
      if (state.parent) {
        state.backdrop = document.createElement("div");
        state.backdrop.className = "backdrop";
        document.body.append(state.backdrop);
        state.element.classList.add("modal");
        document.body.append(state.element);
      } else {
        desktop.append(state.element);
      }
      for (const control of state.controls.values()) applyEnabled(state, control);
      updateInert();
    },

    destroyDialog(number) {
      const state = dialogs.get(number);
      if (!state) return;
      state.element.remove();
      if (state.backdrop) state.backdrop.remove();
      dialogs.delete(number);
      updateInert();
      if (state.template === UPDATER_TEMPLATE) run.windowClosed();
    },

    // Return goes to the default button alone, and only while it is enabled; Escape is the
    // close box; Alt and a menu item's mnemonic is that item.
    onKey(state, event) {
      if (event.key === "Enter") {
        if (event.target.tagName === "SELECT" && event.target.matches(":open")) return;
        event.preventDefault();
        const control = state.controls.get(state.defaultId);
        if (control && controlEnabled(state, control)) command(state.number, state.defaultId);
      } else if (event.key === "Escape") {
        event.preventDefault();
        closeMenus();
        command(state.number, IDCANCEL);
      } else if (event.altKey && event.key.length === 1) {
        const key = event.key.toUpperCase();
        const item = state.menu.find((entry) => !entry.separator && mnemonic(entry.text) === key);
        if (item) {
          event.preventDefault();
          sysCommand(state.number, item.id);
        }
      }
    },

    drawProgress(state, control) {
      const span = control.upper - control.lower;
      const share = span > 0 ? (control.pos - control.lower) / span : 0;
      control.bar.style.width = `${Math.round(share * 1000) / 10}%`;
      control.element.setAttribute("aria-valuemin", String(control.lower));
      control.element.setAttribute("aria-valuemax", String(control.upper));
      control.element.setAttribute("aria-valuenow", String(control.pos));
      if (state.template === UPDATER_TEMPLATE) run.progress(share);
    },

    set(number, id, what, value, text, extra) {
      const state = dialogs.get(number);
      if (!state) return;
      if (id === 0) {
        if (what === 0) {
          state.caption = text;
          state.title.textContent = text;
          if (state.template === UPDATER_TEMPLATE) run.caption(text);
        } else if (what === 7 && state.tabOrder.length) {
          state.tabOrder[0].focus();
        } else if (what === 8) {
          state.menu.push(text === "" ? { separator: true } : { id: value, text });
        }
        return;
      }
      const control = state.controls.get(id);
      if (!control) return;
      const element = control.element;
      switch (what) {
        case 0:
          if (element.tagName === "INPUT") element.value = text;
          else element.textContent = control.kind === 0 ? menuText(text) : text;
          break;
        case 1:
          control.enabled = value !== 0;
          applyEnabled(state, control);
          if (state.template === UPDATER_TEMPLATE && id === RESCAN) run.busy(!control.enabled);
          break;
        case 2:
          element.replaceChildren();
          element.selectedIndex = -1;
          break;
        case 3: {
          const option = document.createElement("option");
          option.textContent = text;
          const selected = element.selectedIndex;
          element.append(option);
          element.selectedIndex = selected;
          break;
        }
        case 4:
          element.selectedIndex = value;
          break;
        case 5:
          control.lower = value;
          control.upper = extra;
          control.pos = Math.min(Math.max(control.pos, Math.min(value, extra)), Math.max(value, extra));
          this.drawProgress(state, control);
          break;
        case 6:
          control.pos = Math.min(Math.max(value, Math.min(control.lower, control.upper)),
            Math.max(control.lower, control.upper));
          this.drawProgress(state, control);
          break;
        case 7:
          element.focus();
          break;
        default:
          break;
      }
    },

    getInt(number, id, what, index) {
      const state = dialogs.get(number);
      if (!state) return 0;
      if (id === 0) return what === 1 ? 1 : 0;
      const control = state.controls.get(id);
      if (!control) return 0;
      switch (what) {
        case 1: return control.enabled ? 1 : 0;
        case 4: return control.element.selectedIndex;
        case 5: return control.lower;
        case 6: return control.pos;
        case 9: return control.kind === 4 ? control.element.options.length : 0;
        case 10: return control.upper;
        default: return 0;
      }
    },

    getText(number, id, what, index) {
      const state = dialogs.get(number);
      if (!state) return "";
      if (id === 0) return state.caption;
      const control = state.controls.get(id);
      if (!control) return "";
      if (what === 11) {
        const option = control.element.options ? control.element.options[index] : null;
        return option ? option.textContent : "";
      }
      const element = control.element;
      return element.tagName === "INPUT" ? element.value : element.textContent;
    },

    // Message boxes: modal over the page, with the program's caption and text.
    showBox(number, owner, text, caption, type) {
      const yesNo = (type & 0xf) === 4;
      const defaultYes = yesNo && (type & 0xf00) === 0;
      const icon = type & 0xf0;
      const backdrop = document.createElement("div");
      backdrop.className = "backdrop";
      const element = document.createElement("div");
      element.className = "dialog modal message-box";
      element.setAttribute("role", "alertdialog");
      element.setAttribute("aria-modal", "true");
      element.dataset.box = String(number);
      const bar = document.createElement("div");
      bar.className = "caption";
      const title = document.createElement("span");
      title.className = "title";
      title.textContent = caption;
      bar.append(title);
      const body = document.createElement("div");
      body.className = "body";
      const glyph = document.createElement("span");
      glyph.className = "glyph";
      glyph.setAttribute("aria-hidden", "true");
      glyph.textContent = icon === 0x10 ? "\u26d4" : icon === 0x30 ? "\u26a0\ufe0f" :
        icon === 0x20 ? "\u2753" : icon === 0x40 ? "\u2139\ufe0f" : "";
      const message = document.createElement("div");
      message.className = "text";
      message.textContent = text;
      body.append(glyph, message);
      const buttons = document.createElement("div");
      buttons.className = "buttons";
      const answer = (value) => {
        if (!boxes.has(number)) return;
        if (module) module._rx_ui_box_answer(number, value);
      };
      const make = (label, value) => {
        const button = document.createElement("button");
        button.type = "button";
        button.textContent = label;
        button.dataset.answer = String(value);
        button.addEventListener("click", () => answer(value));
        buttons.append(button);
        return button;
      };
      let preferred;
      if (yesNo) {
        if (caption !== "") {
          const close = document.createElement("button");
          close.className = "close-button";
          close.textContent = "\u2715";
          close.setAttribute("aria-label", "Close");
          close.addEventListener("click", () => answer(IDNO));
          bar.append(close);
        }
        const yes = make("Yes", IDYES);
        const no = make("No", IDNO);
        preferred = defaultYes ? yes : no;
      } else {
        preferred = make("OK", IDOK);
      }
      element.rxKey = (event) => {
        if (event.key === "Escape") {
          event.preventDefault();
          answer(yesNo ? IDNO : IDOK);
        } else if (event.key === "Enter") {
          event.preventDefault();
          const focused = document.activeElement;
          answer(focused && focused.dataset.answer ? Number(focused.dataset.answer) :
            Number(preferred.dataset.answer));
        }
      };
      element.append(bar, body, buttons);
      document.body.append(backdrop, element);
      boxes.set(number, { element, backdrop });
      updateInert();
      preferred.focus();
    },

    closeBox(number) {
      const box = boxes.get(number);
      if (!box) return;
      box.element.remove();
      box.backdrop.remove();
      boxes.delete(number);
      updateInert();
    },
  };

  // ---------------------------------------------------------------- while a run writes

  // A run holds the updater window's controls disabled, Rescan Device with them: that is what
  // the page watches. While it lasts the page holds a Web Lock (the browser does not freeze or
  // discard a tab that holds one), keeps the screen awake, asks before the tab is closed or
  // reloaded, and shows the progress in the tab's title.
  const run = {
    active: false,
    share: 0,
    windowCaption: document.title,
    releaseLock: null,
    wakeLock: null,

    caption(text) {
      this.windowCaption = text || this.windowCaption;
      this.showTitle();
    },

    progress(share) {
      this.share = share;
      this.showTitle();
    },

    showTitle() {
      document.title = this.active
        ? `${Math.floor(this.share * 100)}% \u2013 ${this.windowCaption}`
        : this.windowCaption;
    },

    busy(active) {
      if (active === this.active) return;
      this.active = active;
      document.body.classList.toggle("running", active);
      if (active) {
        this.hold();
      } else {
        this.release();
        if (simulate) setTimeout(showVerdict, 0);
      }
      this.showTitle();
    },

    hold() {
      if (navigator.locks && typeof navigator.locks.request === "function") {
        navigator.locks.request(`rx300-updater-run-${Math.random()}`, () =>
          new Promise((resolve) => { this.releaseLock = resolve; })).catch(() => {});
      }
      this.keepAwake();
      window.addEventListener("beforeunload", warnBeforeLeaving);
    },

    // The screen's wake lock goes when the tab is hidden; it is asked for again on return.
    keepAwake() {
      if (!this.active || !navigator.wakeLock || document.visibilityState !== "visible") return;
      navigator.wakeLock.request("screen").then((sentinel) => {
        if (this.active) this.wakeLock = sentinel;
        else sentinel.release().catch(() => {});
      }).catch(() => {});
    },

    release() {
      if (this.releaseLock) this.releaseLock();
      this.releaseLock = null;
      if (this.wakeLock) this.wakeLock.release().catch(() => {});
      this.wakeLock = null;
      window.removeEventListener("beforeunload", warnBeforeLeaving);
    },

    windowClosed() {
      this.busy(false);
      notice("info", "The updater has ended.", ["Reload the page to start it again."], "ended");
    },
  };

  function warnBeforeLeaving(event) {
    event.preventDefault();
    event.returnValue = "";
    return "";
  }

  document.addEventListener("visibilitychange", () => run.keepAwake());

  function showVerdict() {
    if (!module || typeof module._rx_sim_verdict !== "function") return;
    const text = module.UTF8ToString(module._rx_sim_verdict());
    if (text) notice("info", "The simulated unit's report", text.split("\n"), "verdict");
  }

  // ---------------------------------------------------------------- start

  function explainIsolation() {
    if (!window.isSecureContext) {
      notice("error", "This page must be opened over https (or from localhost).", [
        "Browsers give Web MIDI and the updater's threads to secure pages only.",
      ], "isolation");
      return;
    }
    notice("error", "This page is not cross-origin isolated.", [
      "The updater runs on threads in the page, which browsers allow only when the server " +
        "sends the headers Cross-Origin-Opener-Policy: same-origin and " +
        "Cross-Origin-Embedder-Policy: require-corp with the page (make serve-web does).",
    ], "isolation");
  }

  // The instance slot, as the desktop program's named locks give it: the first of the 20 slot
  // names that no other tab of this site holds, held for the page's life, so that a second tab
  // is copy 2, pre-selects the second unit and never the first tab's. Null without Web Locks.
  const TITLE = "TAVO RX-300 v3.10 Updater";
  async function takeSlot() {
    if (!navigator.locks || typeof navigator.locks.request !== "function") return null;
    for (let n = 1; n <= 20; ++n) {
      const name = n === 1 ? TITLE : `${TITLE} (${n})`;
      const got = await new Promise((resolve) => {
        navigator.locks.request(name, { ifAvailable: true }, (lock) => {
          resolve(lock !== null);
          return lock ? new Promise(() => {}) : undefined;
        }).catch(() => resolve(false));
      });
      if (got) return name;
    }
    return "";
  }

  async function start() {
    if (!window.crossOriginIsolated) {
      explainIsolation();
      return;
    }
    const args = [];
    if (simulate) {
      const faults = params.get("simulate");
      args.push(faults ? `--simulate=${faults}` : "--simulate");
      notice("info", "Simulated unit", [
        "The updater talks to a simulated unit inside this page; no MIDI device is used.",
      ], "mode");
    } else {
      await askForMidi();
    }
    if (params.has("allow-test-images")) args.push("--allow-test-images");
    const slot = await takeSlot();
    if (slot !== null) args.push(`--slot=${slot}`);

    const script = document.createElement("script");
    script.src = "rx300-updater.js";
    script.addEventListener("load", async () => {
      const config = {
        arguments: args,
        rxMidi: midi,
        rxUi: ui,
        print: (text) => console.log(text),
        printErr: (text) => console.warn(text),
        // Also when the program ends without ever showing its window (no instance slot free).
        onExit: () => run.windowClosed(),
      };
      // The program may open its window before the promise settles: its exports are on this
      // same object as soon as it runs.
      module = config;
      try {
        await globalThis.createUpdater(config);
      } catch (error) {
        notice("error", "The updater could not start.", [String(error)], "start");
      }
    });
    script.addEventListener("error", () =>
      notice("error", "The updater's program could not be loaded.", [
        "rx300-updater.js must be served beside this page.",
      ], "start"));
    document.head.append(script);
  }

  // The tests read the page's state through this.
  globalThis.rxPage = { midi, run, dialogs, boxes };
  start();
})();
