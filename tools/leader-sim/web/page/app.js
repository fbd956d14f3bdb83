// The leader board's page: it draws what the run's trace records say (fetched whole when
// the page joins or falls behind, then taken frame by frame from the WebSocket) and sends
// the person's actions to leader-sim, which applies them at the present virtual time.
"use strict";

const $ = (id) => document.getElementById(id);
const NS = 1e9;

// -- a small terminal: the console's bytes as a terminal shows them ----------------------
// Printable text, CR, LF, backspace, tab, and the ANSI sequences a firmware prints:
// erase display and line, cursor moves, colours and bold. Bytes above 0x7F are UTF-8.
class Terminal {
  constructor(element, maxLines = 2000) {
    this.element = element;
    this.maxLines = maxLines;
    this.reset();
  }
  reset() {
    this.lines = [[]];  // cells: [char, style]
    this.row = 0;
    this.col = 0;
    this.style = "";
    this.fg = -1; this.bg = -1; this.bold = false;
    this.escape = null;  // the bytes of an escape sequence under way
    this.utf8 = [];      // the bytes of a character under way
    this.element.textContent = "";
    this.nodes = [];
    this.dirty = new Set([0]);
    this.trimmed = 0;
  }
  write(bytes) {  // a string of code points 0 to 255
    for (let i = 0; i < bytes.length; i++) this.byte(bytes.charCodeAt(i));
    schedule();
  }
  byte(b) {
    if (this.escape !== null) return this.escapeByte(b);
    if (this.utf8.length > 0 || b >= 0x80) return this.utf8Byte(b);
    switch (b) {
      case 0x1b: this.escape = ""; return;
      case 0x0d: this.col = 0; return;
      case 0x0a: this.newline(); return;
      case 0x08: if (this.col > 0) this.col--; return;
      case 0x09: this.col = (Math.floor(this.col / 8) + 1) * 8; return;
      case 0x07: return;
    }
    if (b < 0x20 || b === 0x7f) return;
    this.put(String.fromCharCode(b));
  }
  utf8Byte(b) {
    const need = (first) => (first >= 0xf0 ? 4 : first >= 0xe0 ? 3 : first >= 0xc2 ? 2 : 0);
    if (this.utf8.length === 0) {
      if (need(b) === 0 || b > 0xf4) return this.put("\ufffd");
      this.utf8.push(b);
      return;
    }
    if ((b & 0xc0) !== 0x80) {  // not a continuation: the character is broken
      this.utf8 = [];
      this.put("\ufffd");
      return this.byte(b);
    }
    this.utf8.push(b);
    if (this.utf8.length === need(this.utf8[0])) {
      const text = new TextDecoder().decode(new Uint8Array(this.utf8));
      this.utf8 = [];
      this.put(text);
    }
  }
  escapeByte(b) {
    const c = String.fromCharCode(b);
    if (this.escape === "" && c !== "[") { this.escape = null; return; }  // only CSI sequences mean anything here
    this.escape += c;
    if (this.escape.length > 32) { this.escape = null; return; }
    if (b < 0x40 || b > 0x7e || this.escape.length === 1) return;
    const params = this.escape.slice(1, -1).split(";").map((p) => (p === "" ? NaN : Number(p)));
    this.escape = null;
    this.csi(c, params);
  }
  csi(command, params) {
    const n = (i, fallback) => (Number.isFinite(params[i]) ? params[i] : fallback);
    switch (command) {
      case "J":
        if (n(0, 0) === 2 || n(0, 0) === 3) {  // the screen: here, what scrolled by stays above a rule
          this.newline();
          this.lines[this.row] = [];
          this.markRow();
        }
        return;
      case "K": {
        const line = this.lines[this.row];
        const mode = n(0, 0);
        if (mode === 0) line.length = Math.min(line.length, this.col);
        else if (mode === 1) for (let i = 0; i < Math.min(this.col + 1, line.length); i++) line[i] = [" ", ""];
        else line.length = 0;
        this.markRow();
        return;
      }
      case "H": case "f": this.col = Math.max(0, n(1, 1) - 1); return;  // rows of a screen mean little in a log
      case "A": case "B": return;
      case "C": this.col += n(0, 1); return;
      case "D": this.col = Math.max(0, this.col - n(0, 1)); return;
      case "G": this.col = Math.max(0, n(0, 1) - 1); return;
      case "m":
        if (params.length === 0) params = [0];
        for (const p of params.map((v) => (Number.isFinite(v) ? v : 0))) {
          if (p === 0) { this.fg = -1; this.bg = -1; this.bold = false; }
          else if (p === 1) this.bold = true;
          else if (p === 22) this.bold = false;
          else if (p >= 30 && p <= 37) this.fg = p - 30;
          else if (p === 39) this.fg = -1;
          else if (p >= 90 && p <= 97) this.fg = p - 90 + 8;
          else if (p >= 40 && p <= 47) this.bg = p - 40;
          else if (p === 49) this.bg = -1;
        }
        this.style = [this.bold ? "b" : "", this.fg >= 0 ? "f" + this.fg : "", this.bg >= 0 ? "k" + this.bg : ""]
          .filter(Boolean).join(" ");
        return;
    }
  }
  put(text) {
    const line = this.lines[this.row];
    while (line.length < this.col) line.push([" ", ""]);
    line[this.col++] = [text, this.style];
    this.markRow();
  }
  newline() {
    this.markRow();
    this.row++;
    this.col = 0;
    if (this.row >= this.lines.length) this.lines.push([]);
    if (this.lines.length > this.maxLines) {
      const drop = this.lines.length - this.maxLines;
      this.lines.splice(0, drop);
      this.row -= drop;
      for (let i = 0; i < drop && this.nodes.length > 0; i++) this.nodes.shift().remove();
      this.dirty = new Set([...this.dirty].map((r) => r - drop).filter((r) => r >= 0));
    }
    this.markRow();
  }
  markRow() { this.dirty.add(this.row); }
  render() {
    const stick = this.element.scrollTop + this.element.clientHeight >= this.element.scrollHeight - 4;
    this.dirty.add(this.row);
    for (const row of this.dirty) {
      while (this.nodes.length <= row) {
        const node = document.createElement("div");
        node.className = "line";
        this.element.appendChild(node);
        this.nodes.push(node);
      }
      this.renderLine(row);
    }
    this.dirty = new Set();
    if (this.cursorRow !== undefined && this.cursorRow !== this.row && this.cursorRow < this.nodes.length) this.renderLine(this.cursorRow);
    this.cursorRow = this.row;
    if (stick) this.element.scrollTop = this.element.scrollHeight;
  }
  renderLine(row) {
    const node = this.nodes[row];
    const line = this.lines[row] || [];
    node.textContent = "";
    let run = "", style = null;
    const flush = () => {
      if (run === "") return;
      const span = document.createElement("span");
      if (style) span.className = style;
      span.textContent = run;
      node.appendChild(span);
      run = "";
    };
    const cells = row === this.row ? Math.max(line.length, this.col + 1) : line.length;
    for (let i = 0; i < cells; i++) {
      const [ch, st] = line[i] || [" ", ""];
      const cellStyle = row === this.row && i === this.col ? "cursor" : st;
      if (cellStyle !== style) { flush(); style = cellStyle; }
      run += ch;
    }
    flush();
  }
}

// -- what the page knows of the run -----------------------------------------------------------
const names = new Map();
let info = null;          // the run's description (hello.run)
let status = {};
let you = 0, driver = 0, pages = 0;
let runId = 0;
let records = 0;          // records applied so far
let consoleShown = 0;     // console bytes fed to the terminal so far
let syncing = false, pendingFrames = [];
let state;                // what the records say
const terminal = new Terminal($("terminal"));

function freshState() {
  return {
    eyes: { red: false, blue: false },
    servo: { 1: null, 2: null, 4: null },
    buttons: { dunk: false, load: false },
    beaconHz: 0,
    phase: "waiting for a button",
    startNs: null, endNs: null, loading: false, dunking: false,
    lastNs: 0,
    commands: [],   // {ns, byte}
    widths: { 1: [], 2: [], 4: [] },
    eyeBands: [{ ns: 0, red: false, blue: false }],
    beaconBands: [{ ns: 0, hz: 0 }],
    resets: [],
    spiRows: [],    // recent transfers
    lastSpiNs: -1,
  };
}
state = freshState();

const byteHex = (b) => "0x" + b.toString(16).toUpperCase().padStart(2, "0");
const seconds = (ns) => (ns / NS).toFixed(3) + " s";

function apply(record) {
  const ns = Math.round(record.t * NS);
  state.lastNs = Math.max(state.lastNs, ns);
  switch (record.kind) {
    case "spi": {
      const row = { ns, mosi: record.mosi, miso: record.miso };
      state.spiRows.push(row);
      if (state.spiRows.length > 4000) state.spiRows.splice(0, 1000);
      state.lastSpiNs = ns;
      if (record.mosi !== 0xff) {
        state.commands.push({ ns, byte: record.mosi });
        if (record.mosi === 0x10 && state.startNs === null) { state.startNs = ns; state.phase = "looking for the beacon"; }
        else if (record.mosi === 0x01 && state.startNs !== null && !state.loading && state.endNs === null) { state.loading = true; state.phase = "loading"; }
        else if (record.mosi === 0x02 && state.loading && !state.dunking && state.endNs === null) { state.dunking = true; state.phase = "dunking"; }
        else if (record.mosi === 0x09 && state.startNs !== null && state.endNs === null) { state.endNs = ns; state.phase = "game over"; }
      }
      break;
    }
    case "servo":
      state.servo[record.channel] = record.width_us;
      if (state.widths[record.channel]) state.widths[record.channel].push({ ns, us: record.width_us });
      break;
    case "led":
      state.eyes = { red: record.red, blue: record.blue };
      state.eyeBands.push({ ns, red: record.red, blue: record.blue });
      break;
    case "button":
      state.buttons[record.name] = record.pressed;
      break;
    case "beacon":
      state.beaconHz = record.hz;
      state.beaconBands.push({ ns, hz: record.hz });
      break;
    case "reset":
      state.resets.push(ns);
      state.startNs = null; state.endNs = null; state.loading = false; state.dunking = false;
      state.phase = "waiting for a button (after a reset)";
      break;
  }
}

// A stretch of console bytes at byte offset `at`: only what the terminal has not shown.
function feedConsole(at, text) {
  if (at > consoleShown) return;  // a gap: cannot happen while the rules below hold
  const fresh = text.slice(consoleShown - at);
  if (fresh.length === 0) return;
  terminal.write(fresh);
  consoleShown += fresh.length;
}

function applyFrame(frame) {
  if (frame.run_id !== runId) return;
  for (let i = 0; i < frame.records.length; i++) {
    if (frame.seq + i < records) continue;  // in the trace file already
    apply(frame.records[i]);
    records = frame.seq + i + 1;
  }
  feedConsole(frame.console_at, frame.console);
  if (frame.status) status = frame.status;
  if (frame.expectations) showExpectations(frame.expectations);
  for (const notice of frame.notices || []) note(notice);
  schedule();
}

let joins = 0;
async function join(hello) {
  const joining = ++joins;
  you = hello.you; driver = hello.driver; pages = hello.pages;
  info = hello.run; runId = hello.run_id;
  status = hello.status || {};
  names.clear();
  for (const [byte, name] of (info && info.commands) || []) names.set(byte, name);
  state = freshState();
  records = 0;
  consoleShown = 0;
  terminal.reset();
  $("spi-rows").textContent = "";
  showExpectations(hello.expectations || []);
  syncing = true;
  pendingFrames = [];
  // The whole run so far, from the trace file; the frames that came meanwhile follow it.
  try {
    const response = await fetch("/trace.jsonl", { cache: "no-store" });
    if (Number(response.headers.get("X-Leader-Run")) !== runId) return;  // another run began: its hello follows
    const text = await response.text();
    if (joining !== joins) return;  // a resync came meanwhile: it starts afresh
    for (const line of text.split("\n")) {
      if (line === "") continue;
      const record = JSON.parse(line);
      apply(record);
      records++;
      if (record.kind === "console") feedConsole(consoleShown, record.text);
    }
  } catch (error) {
    note("could not fetch the run's trace: " + error);
  }
  feedConsole(hello.console_at, hello.console_partial);
  syncing = false;
  const frames = pendingFrames;
  pendingFrames = [];
  for (const frame of frames) applyFrame(frame);
  renderSpi(true);
  schedule();
}

// -- the connection -----------------------------------------------------------------------------
let socket = null;
let closedWhy = "";

function connect() {
  const url = (location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/ws";
  socket = new WebSocket(url);
  socket.onmessage = (event) => {
    const message = JSON.parse(event.data);
    switch (message.type) {
      case "hello": join(message); break;
      case "frame": if (syncing) pendingFrames.push(message); else applyFrame(message); break;
      case "control": driver = message.driver; pages = message.pages; schedule(); break;
      case "refused": note(message.why); break;
    }
  };
  socket.onclose = (event) => {
    closedWhy = event.reason || "the connection closed";
    status = Object.assign({}, status, { state: "disconnected" });
    schedule();
    setTimeout(connect, 2000);  // leader-sim may come back
  };
  socket.onopen = () => { closedWhy = ""; };
}

function send(message) {
  if (!socket || socket.readyState !== WebSocket.OPEN) return note("not connected");
  if (you !== driver && message.type !== "take") return note("another page drives the board: take the controls first");
  socket.send(JSON.stringify(message));
}

function note(text) {
  const box = $("notices");
  box.textContent = text;
  clearTimeout(note.timer);
  note.timer = setTimeout(() => { box.textContent = ""; }, 8000);
}

// -- drawing ----------------------------------------------------------------------------------
let scheduled = false;
function schedule() {
  if (scheduled) return;
  scheduled = true;
  requestAnimationFrame(() => { scheduled = false; render(); });
}

function armAngle(us) {  // 0 to 2500 us: -90 to +90 degrees, as the picture's lanes span them
  return Math.max(-90, Math.min(90, (us / 2500) * 180 - 90));
}

function renderBoard() {
  const colour = state.eyes.red && state.eyes.blue ? "both" : state.eyes.red ? "red" : state.eyes.blue ? "blue" : "off";
  for (const id of ["eye-left", "eye-right"]) $(id).setAttribute("data-colour", colour);
  for (const channel of [1, 2, 4]) {
    const group = $("servo-" + channel);
    const us = state.servo[channel];
    const cx = group.dataset.cx, cy = group.dataset.cy;
    const arm = group.querySelector(".arm");
    // The right brow is mirrored (both brows tilt alike for the same face); the dunk arm
    // rests pointing down and swings round to the left.
    const angle = us === null ? 0 : channel === 2 ? 180 - armAngle(us) : channel === 4 ? armAngle(us) + 90 : armAngle(us);
    arm.setAttribute("transform", `rotate(${angle.toFixed(1)} ${cx} ${cy})`);
    group.querySelector(".width").textContent = us === null ? "–" : us.toFixed(1) + " µs";
  }
  $("button-dunk").classList.toggle("pressed", state.buttons.dunk);
  $("button-load").classList.toggle("pressed", state.buttons.load);
  const hz = state.beaconHz;
  const red = info ? info.red_hz : 3333, blue = info ? info.blue_hz : 909;
  const near = (a, b) => Math.abs(a - b) <= b * 0.1;
  $("beacon-waves").setAttribute("data-colour", hz <= 0 ? "none" : near(hz, red) ? "red" : near(hz, blue) ? "blue" : "other");
  const beacon = status.beacon || { hz, jitter: 0, dropout: 0 };
  let text = hz <= 0 ? "no beacon" : `${Math.round(hz)} Hz`;
  if (hz > 0 && beacon.jitter > 0) text += ` ±${beacon.jitter}`;
  if (hz > 0 && beacon.dropout > 0) text += ` ${Math.round(beacon.dropout * 100)}% missed`;
  $("beacon-text").textContent = text;
  const follower = status.follower;
  if (follower) {
    let what = follower.mode === "answer" ? "answers " + byteHex(follower.answer) : follower.mode;
    if (follower.scripted > 0) what += ` (${follower.scripted} queued)`;
    $("follower-text").textContent = what;
  }
  $("spi-wire").classList.toggle("busy", state.lastSpiNs >= 0 && (status.now_ns || 0) - state.lastSpiNs < 150e6);
}

let spiShown = 0, spiQueries = null;
function renderSpi(full = false) {
  const body = $("spi-rows");
  const queries = $("show-queries").checked;
  if (full || queries !== spiQueries) { body.textContent = ""; spiShown = 0; spiQueries = queries; }
  if (spiShown > state.spiRows.length) spiShown = 0;
  const rows = [];
  for (let i = Math.max(spiShown, state.spiRows.length - 300); i < state.spiRows.length; i++) {
    const row = state.spiRows[i];
    const query = row.mosi === 0xff;
    if (query && !queries && row.miso === 0x00) continue;
    const tr = document.createElement("tr");
    tr.className = query ? "query" : "command";
    if (info && row.miso === info.target_reached) tr.classList.add("reached");
    tr.dataset.mosi = byteHex(row.mosi);
    tr.dataset.miso = byteHex(row.miso);
    const name = names.get(row.mosi) || "";
    for (const text of [seconds(row.ns), byteHex(row.mosi) + (name ? " " + name : ""), byteHex(row.miso)]) {
      const td = document.createElement("td");
      td.textContent = text;
      tr.appendChild(td);
    }
    rows.push(tr);
  }
  spiShown = state.spiRows.length;
  if (rows.length === 0) return;
  const list = $("spi");
  const stick = list.scrollTop + list.clientHeight >= list.scrollHeight - 4;
  for (const tr of rows) body.appendChild(tr);
  while (body.children.length > 300) body.firstChild.remove();
  if (stick) list.scrollTop = list.scrollHeight;
}

function renderTop() {
  const now = status.now_ns || 0;
  $("now").textContent = seconds(now) + (info && info.end_ns ? " of " + seconds(info.end_ns) : "");
  $("now").dataset.ns = now;
  $("phase").textContent = state.phase;
  const gameNs = info ? info.game_ns : 138e9;
  if (state.startNs !== null) {
    const ran = (state.endNs !== null ? state.endNs : now) - state.startNs;
    $("clock").textContent = `${(ran / NS).toFixed(1)} s, ${(Math.max(0, gameNs - ran) / NS).toFixed(1)} s left`;
  } else {
    $("clock").textContent = "not started";
  }
  const speed = status.speed;
  $("speed").textContent = speed === undefined ? "–" : speed >= 100 ? Math.round(speed) + "x" : speed >= 10 ? speed.toFixed(1) + "x" : speed.toFixed(2) + "x";
  const words = { running: "running", paused: "paused", stepping: "stepping", ended: "run over",
                  "gdb-holds": "gdb holds the run", "gdb-runs": "gdb runs the core", disconnected: "disconnected" };
  const st = status.state || "connecting";
  $("state").dataset.state = st;
  $("state").textContent = (words[st] || st) + (st === "disconnected" && closedWhy ? ": " + closedWhy : "");
  $("state").title = closedWhy;
  const driving = you !== 0 && you === driver;
  document.body.classList.toggle("watching", !driving);
  $("control").textContent = driving ? (pages > 1 ? `you drive (${pages - 1} watching)` : "you drive")
                                     : you === 0 ? "" : "watching";
  $("take").hidden = driving || you === 0;
  for (const button of document.querySelectorAll("#pace button")) button.classList.toggle("on", button.dataset.pace === status.pace && st !== "stepping");
  $("run-label").textContent = info ? (info.label || info.name || "") + (info.image ? " · image for the chip" : "") : "";
  if (status.keys_waiting > 0) $("state").textContent += ` · ${status.keys_waiting} keys wait for the line`;
  if (status.keys_refused > 0) $("state").textContent += ` · ${status.keys_refused} keys refused (typed faster than the line)`;
}

function showExpectations(list) {
  const ul = $("expectations");
  ul.textContent = "";
  let passed = 0, failed = 0, open = 0;
  for (const outcome of list) {
    const li = document.createElement("li");
    li.className = outcome.verdict;
    li.dataset.line = outcome.line;
    li.textContent = `line ${outcome.line}: ${outcome.expected}`;
    if (outcome.verdict !== "passed" || outcome.at_ns !== null) {
      const got = document.createElement("span");
      got.className = "got";
      got.textContent = outcome.verdict === "passed" ? "met at " + seconds(outcome.at_ns) : outcome.observed;
      li.appendChild(got);
    }
    ul.appendChild(li);
    if (outcome.verdict === "passed") passed++; else if (outcome.verdict === "failed") failed++; else open++;
  }
  $("expect-tally").textContent = list.length === 0 ? "none in this scenario" : `${passed} passed, ${failed} failed, ${open} open`;
}

// The timeline: lanes like the run's picture, growing as the run goes.
function renderTimeline() {
  const canvas = $("timeline");
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth, height = canvas.clientHeight;
  if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
  }
  const g = canvas.getContext("2d");
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, width, height);
  const now = Math.max(status.now_ns || 0, state.lastNs, 1);
  const span = $("timeline-span").value;
  const from = span === "all" ? 0 : Math.max(0, now - Number(span) * NS);
  const left = 72, right = width - 8;
  const x = (ns) => left + ((ns - from) / Math.max(1, now - from)) * (right - left);
  const lanes = [["commands", 46], ["left brow", 30], ["right brow", 30], ["dunk servo", 30], ["eyes", 16], ["beacon", 16]];
  let y = 6;
  g.font = "11px system-ui, sans-serif";
  g.textBaseline = "middle";
  const top = {};
  for (const [name, h] of lanes) {
    top[name] = [y, h];
    g.fillStyle = "#8c96a3";
    g.fillText(name, 4, y + h / 2);
    g.fillStyle = "#181c21";
    g.fillRect(left, y, right - left, h);
    y += h + 6;
  }
  // commands: a tick each, the name where it fits
  {
    const [ty, th] = top["commands"];
    let lastLabel = -1e9;
    for (const c of state.commands) {
      if (c.ns < from) continue;
      const cx = x(c.ns);
      g.fillStyle = c.byte === 0x10 || c.byte === 0x09 ? "#f0b429" : c.byte === 0x08 ? "#e04848" : "#8ab4f8";
      g.fillRect(cx - 1, ty + th - 16, 2, 16);
      const label = names.get(c.byte) || byteHex(c.byte);
      const w = g.measureText(label).width;
      if (cx - w / 2 > lastLabel + 4) {
        g.fillText(label, Math.min(cx - w / 2, right - w), ty + 10);
        lastLabel = cx + w / 2;
      }
    }
  }
  // servo widths: 0 to 2500 us
  for (const [lane, channel] of [["left brow", 1], ["right brow", 2], ["dunk servo", 4]]) {
    const [ty, th] = top[lane];
    const points = state.widths[channel];
    g.strokeStyle = "#3ec46d";
    g.lineWidth = 1.5;
    g.beginPath();
    let started = false, last = null;
    const yOf = (us) => ty + th - (Math.min(2500, Math.max(0, us)) / 2500) * th;
    for (const p of points) {
      if (p.ns < from) { last = p; continue; }
      if (!started) {
        const first = last || p;
        g.moveTo(x(Math.max(from, first.ns)), yOf(first.us));
        started = true;
      }
      g.lineTo(x(p.ns), yOf(last ? last.us : p.us));
      g.lineTo(x(p.ns), yOf(p.us));
      last = p;
    }
    if (!started && last) { g.moveTo(left, yOf(last.us)); started = true; }
    if (started && last) g.lineTo(x(now), yOf(last.us));
    g.stroke();
    if (last) {
      g.fillStyle = "#8c96a3";
      g.fillText(last.us.toFixed(0) + " µs", Math.max(left, right - 52), ty + 8);
    }
  }
  // bands: the eyes' colour, the beacon
  const bands = (lane, list, colourOf) => {
    const [ty, th] = top[lane];
    for (let i = 0; i < list.length; i++) {
      const start = Math.max(from, list[i].ns);
      const end = i + 1 < list.length ? list[i + 1].ns : now;
      if (end < from) continue;
      const colour = colourOf(list[i]);
      if (!colour) continue;
      g.fillStyle = colour;
      g.fillRect(x(start), ty, Math.max(1, x(end) - x(start)), th);
    }
  };
  bands("eyes", state.eyeBands, (b) => (b.red && b.blue ? "#c23cff" : b.red ? "#ff3030" : b.blue ? "#3a7bff" : null));
  const red = info ? info.red_hz : 3333, blue = info ? info.blue_hz : 909;
  bands("beacon", state.beaconBands, (b) => (b.hz <= 0 ? null : Math.abs(b.hz - red) < red * 0.1 ? "#a02828" : Math.abs(b.hz - blue) < blue * 0.1 ? "#2848a0" : "#a07a20"));
  // resets: a dashed line across
  g.strokeStyle = "#e04848";
  g.setLineDash([4, 3]);
  for (const ns of state.resets) {
    if (ns < from) continue;
    g.beginPath();
    g.moveTo(x(ns), 4);
    g.lineTo(x(ns), y - 4);
    g.stroke();
  }
  g.setLineDash([]);
  // the axis
  g.fillStyle = "#8c96a3";
  const step = [0.001, 0.01, 0.1, 1, 5, 10, 30, 60, 300, 600, 1800, 3600].find((s) => ((now - from) / NS) / s <= 8) || 7200;
  for (let t = Math.ceil(from / NS / step) * step; t * NS <= now; t += step) {
    const tx = x(t * NS);
    g.fillRect(tx, y - 4, 1, 4);
    g.fillText(step < 1 ? t.toFixed(3) : String(Math.round(t)) + " s", tx + 2, y + 4);
  }
}

let lastTimeline = 0;
function render() {
  renderTop();
  renderBoard();
  renderSpi();
  terminal.render();
  const t = performance.now();
  if (t - lastTimeline > 200) {  // the lanes redraw a few times a second: enough for the eye
    lastTimeline = t;
    renderTimeline();
  } else {
    schedule();
  }
}

// -- the person's actions ---------------------------------------------------------------------------
function number(id) { return Number($(id).value); }

function holdable(element, button) {
  const down = (event) => {
    event.preventDefault();
    if (element.setPointerCapture && event.pointerId !== undefined) element.setPointerCapture(event.pointerId);
    send({ type: "button", button, down: true, bounce_ms: Math.max(0, Math.min(100, number("bounce") || 0)) });
  };
  const up = () => send({ type: "button", button, down: false });
  element.addEventListener("pointerdown", down);
  element.addEventListener("pointerup", up);
  element.addEventListener("pointercancel", up);
  element.addEventListener("keydown", (event) => {
    if ((event.key === " " || event.key === "Enter") && !event.repeat) { event.preventDefault(); down(event); }
  });
  element.addEventListener("keyup", (event) => { if (event.key === " " || event.key === "Enter") up(); });
}

function beaconFields() {
  return { hz: Math.max(0, number("beacon-hz")), jitter: Math.min(0.5, Math.max(0, number("beacon-jitter") || 0)),
           dropout: Math.min(1, Math.max(0, number("beacon-dropout") || 0)) };
}

function parseByte(text) {
  const value = /^0x[0-9a-f]{1,2}$/i.test(text.trim()) ? parseInt(text.trim(), 16) : /^\d{1,3}$/.test(text.trim()) ? Number(text.trim()) : NaN;
  return value >= 0 && value <= 255 ? value : null;
}

function typeBytes(text) {
  const bytes = Array.from(new TextEncoder().encode(text));
  if (bytes.length > 0) send({ type: "keys", bytes });
}

function wire() {
  $("take").addEventListener("click", () => send({ type: "take" }));
  for (const button of document.querySelectorAll("[data-pace]")) {
    button.addEventListener("click", () => send({ type: "pace", pace: button.dataset.pace }));
  }
  for (const button of document.querySelectorAll("[data-step]")) {
    button.addEventListener("click", () => send({ type: "step", by: button.dataset.step }));
  }
  holdable($("button-dunk"), "dunk");
  holdable($("button-load"), "load");
  holdable($("press-dunk"), "dunk");
  holdable($("press-load"), "load");
  const reset = () => send({ type: "reset" });
  $("reset").addEventListener("click", reset);
  $("button-reset").addEventListener("click", reset);
  $("button-reset").addEventListener("keydown", (event) => { if (event.key === "Enter" || event.key === " ") reset(); });
  $("beacon-off").addEventListener("click", () => send({ type: "beacon", hz: 0 }));
  $("beacon-red").addEventListener("click", () => send({ type: "beacon", hz: info ? info.red_hz : 3333 }));
  $("beacon-blue").addEventListener("click", () => send({ type: "beacon", hz: info ? info.blue_hz : 909 }));
  $("beacon-set").addEventListener("click", () => send(Object.assign({ type: "beacon" }, beaconFields())));
  $("beacon-sweep").addEventListener("click", () => {
    const fields = beaconFields();
    if (!(fields.hz > 0)) return note("a sweep needs a frequency");
    send(Object.assign({ type: "sweep", dwell_ms: Math.max(1, number("sweep-ms") || 400) }, fields));
  });
  $("follower-target").addEventListener("click", () =>
    send({ type: "follower", answer: info ? info.target_reached : 4, count: info ? info.target_reached_transfers : 3 }));
  $("follower-set").addEventListener("click", () => {
    const answer = parseByte($("follower-answer").value);
    if (answer === null) return note("an answer is a byte: 0x00 to 0xFF");
    send({ type: "follower", answer, count: Math.max(0, Math.floor(number("follower-count") || 0)) });
  });
  $("follower-silent").addEventListener("click", () => send({ type: "follower", mode: "silent" }));
  $("follower-garbage").addEventListener("click", () => send({ type: "follower", mode: "garbage" }));
  $("demo").addEventListener("click", () => send({ type: "demo" }));
  $("restart").addEventListener("click", () => send({ type: "restart" }));
  $("scenario-file").addEventListener("change", async (event) => {
    const file = event.target.files[0];
    event.target.value = "";
    if (!file) return;
    if (file.size > 1 << 20) return note("a scenario loaded here is at most 1 MiB");
    send({ type: "load", name: file.name, text: await file.text() });
  });
  $("show-queries").addEventListener("change", () => renderSpi(true));
  $("timeline-span").addEventListener("change", () => { lastTimeline = 0; schedule(); });
  window.addEventListener("resize", () => { lastTimeline = 0; schedule(); });

  // The console: keys as a terminal sends them.
  const keys = { Enter: "\r", Backspace: "\x7f", Tab: "\t", Escape: "\x1b", ArrowUp: "\x1b[A", ArrowDown: "\x1b[B",
                 ArrowRight: "\x1b[C", ArrowLeft: "\x1b[D" };
  $("terminal").addEventListener("keydown", (event) => {
    if (event.metaKey || event.altKey) return;
    let text = null;
    if (event.ctrlKey && event.key.length === 1 && /[a-z@\[\\\]^_]/i.test(event.key)) {
      text = String.fromCharCode(event.key.toUpperCase().charCodeAt(0) & 0x1f);
    } else if (!event.ctrlKey && event.key.length === 1) {
      text = event.key;
    } else if (keys[event.key]) {
      text = keys[event.key];
    }
    if (text === null) return;
    event.preventDefault();
    typeBytes(text);
  });
  $("terminal").addEventListener("paste", (event) => {
    event.preventDefault();
    typeBytes(event.clipboardData.getData("text"));
  });
  $("send-form").addEventListener("submit", (event) => {
    event.preventDefault();
    typeBytes($("send-text").value + ($("send-cr").checked ? "\r" : ""));
    $("send-text").value = "";
  });
}

wire();
connect();
schedule();
