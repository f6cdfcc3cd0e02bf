// The debug log: console output, errors and user actions as time-stamped
// lines, shown in the hidden debug panel (Ctrl+Shift+L) and kept in a ring of
// the last lines for `twExportLogs`. Support asks for this file when something
// goes wrong on a customer's machine, so it starts before the application
// script and never gets in the operator's way: errors never open the panel.
import { saveDebugLogText } from './debug-log-export.js';
import { firstChars } from '../model/text-cut.js';

export const RING_SIZE = 300;

// The controls whose clicks are worth a line; the nearest one to the target counts.
const CLICKABLE = 'button, [role="button"], .hbtn, .hpnav, .map-card, .blk-apply, #blkApply';
const LABEL_MAX = 40;

let logs = [];
let panel = null;
let toggle = null;
let started = false;
let nativeRoundRect = false;

// HH:MM:SS.mmm of the time of day in UTC.
export function logTime(date = new Date()) {
  return date.toISOString().slice(11, 23);
}

// Console arguments the way the console's own default conversion writes them.
export function argsText(args) {
  return Array.from(args, (a) => {
    try {
      return String(a);
    } catch {
      return Object.prototype.toString.call(a);
    }
  }).join(' ');
}

export function addLog(type, text) {
  const line = `[${logTime()}] ${text}`;
  logs.push({ type, line });
  if (logs.length > RING_SIZE) logs.shift();
  if (!panel) return;
  const row = document.createElement('div');
  row.className = 'tw-log-' + type;
  row.textContent = line;
  panel.appendChild(row);
  // Scrolling asks for a layout: only worth it while the panel is on screen
  // (showing it scrolls to the newest line).
  if (panel.classList.contains('visible')) panel.scrollTop = panel.scrollHeight;
}

// The ring's lines, oldest first, as the export writes them.
export function logText() {
  return logs.map((e) => e.line).join('\n');
}

// "Tarnwell_debug_2026-03-01-14-05-09.txt", from the UTC date and time.
export function logFileName(date = new Date()) {
  return 'Tarnwell_debug_' + date.toISOString().slice(0, 19).replace('T', '-').replace(/:/g, '-') + '.txt';
}

function captureConsole() {
  const original = {
    log: console.log,
    warn: console.warn,
    error: console.error,
  };
  // console.info prints through the replaced log, as the page always has.
  const table = [
    ['log', 'msg', original.log],
    ['warn', 'warn', original.warn],
    ['error', 'error', original.error],
    ['info', 'info', original.log],
  ];
  for (const [name, type, print] of table) {
    console[name] = function (...args) {
      print.apply(console, args);
      addLog(type, argsText(args));
    };
  }
}

function onError(e) {
  addLog('error', `UNCAUGHT: ${e.message} @ ${e.filename}:${e.lineno}`);
}

function onRejection(e) {
  addLog('error', 'PROMISE REJECT: ' + argsText([e.reason]));
}

function onClick(e) {
  const target = e.target instanceof Element ? e.target : e.target && e.target.parentElement;
  const el = target ? target.closest(CLICKABLE) : null;
  if (!el) return;
  const name = el.id ? '#' + el.id : el.tagName.toLowerCase();
  const label = firstChars((el.textContent || '').trim(), LABEL_MAX) || el.id || el.classList[0] || '';
  addLog('msg', `CLICK: ${name} "${label}"`);
}

function onInput(e) {
  const el = e.target;
  if (!(el instanceof HTMLInputElement) || el.type !== 'range') return;
  addLog('msg', `SLIDER: #${el.id} = ${Number(el.value).toFixed(2)}`);
}

function setPanelShown(shown) {
  if (!panel) return;
  panel.classList.toggle('visible', shown);
  // Lines added while hidden could not scroll it: show the newest at once.
  if (shown) panel.scrollTop = panel.scrollHeight;
}

function onKeyDown(e) {
  if (!e.ctrlKey || !e.shiftKey || (e.key !== 'L' && e.key !== 'l')) return;
  e.preventDefault();
  if (panel && panel.classList.contains('visible')) {
    setPanelShown(false);
    if (toggle) toggle.style.display = 'none';
  } else {
    if (toggle) toggle.style.display = 'block';
    setPanelShown(true);
  }
}

function yesNo(v) {
  return v ? 'YES ✓' : 'NO ✗';
}

function webglProbe() {
  try {
    for (const [kind, label] of [['webgl2', 'WebGL2 ✓'], ['webgl', 'WebGL1 ✓']]) {
      const gl = document.createElement('canvas').getContext(kind);
      if (gl) {
        // Give the context back at once: web views cap how many stay alive.
        const lose = gl.getExtension('WEBGL_lose_context');
        if (lose) lose.loseContext();
        return label;
      }
    }
    return 'NONE ✗';
  } catch (err) {
    return 'ERROR: ' + argsText([err]);
  }
}

// What support needs to know first: is the host there with the services the
// page saves through, does WebGL work, and on what system.
function reportEnvironment() {
  const host = window.__HOST__;
  const has = (obj, key) => !!obj && obj[key] !== undefined && obj[key] !== null;
  const dialog = has(host, 'dialog') ? host.dialog : null;
  const fs = has(host, 'fs') ? host.fs : null;
  const probes = [
    ['window.__HOST__', !!host],
    ['window.__HOST__.dialog', !!dialog],
    ['window.__HOST__.dialog.save', !!dialog && typeof dialog.save === 'function'],
    ['window.__HOST__.fs', !!fs],
    ['window.__HOST__.fs.writeFile', !!fs && typeof fs.writeFile === 'function'],
    ['window.__HOST__.window', has(host, 'window')],
  ];
  for (const [label, present] of probes) addLog('info', `${label}: ${yesNo(present)}`);
  if (host) addLog('info', 'window.__HOST__ members: ' + Object.keys(host).join(', '));
  addLog('info', 'WebGL: ' + webglProbe());
  addLog('info', 'roundRect: ' + (nativeRoundRect ? 'native ✓' : 'polyfill active'));
  addLog('info', `Platform: ${navigator.platform} / ${String(navigator.userAgent).slice(0, 60)}`);
}

export function twExportLogs() {
  const text = logText();
  Promise.resolve(saveDebugLogText(text, logFileName())).catch((err) => {
    console.error('Debug log export failed:', err && err.message ? err.message : String(err));
  });
}

// Runs once, from the script at the start of the body.
export function startDebugLogger() {
  if (started) return;
  started = true;
  logs = [];
  panel = document.getElementById('tw-debug-panel');
  toggle = document.getElementById('tw-debug-toggle');
  // Taken before the application script can put a fallback in its place.
  nativeRoundRect = typeof CanvasRenderingContext2D !== 'undefined' &&
    typeof CanvasRenderingContext2D.prototype.roundRect === 'function';
  captureConsole();
  window.addEventListener('error', onError);
  window.addEventListener('unhandledrejection', onRejection);
  document.addEventListener('click', onClick, true);
  document.addEventListener('input', onInput, true);
  // Ahead of every other listener: fields that keep their keys to
  // themselves (stack names, notes) do not keep this one.
  window.addEventListener('keydown', onKeyDown, true);
  if (toggle) toggle.addEventListener('click', () => setPanelShown(!panel.classList.contains('visible')));
  window.twExportLogs = twExportLogs;
  addLog('info', 'Tarnwell debug logger started');
  window.addEventListener('DOMContentLoaded', reportEnvironment);
}
