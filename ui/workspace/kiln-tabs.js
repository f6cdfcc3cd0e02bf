// The kiln tab bar: one tab per kiln, drawn from the kiln list.
import { kilns, activeKilnId } from '../model/workspace.js';
import { switchKiln, closeKiln, addNewKiln } from '../model/kilns.js';
import { showPdfPicker } from '../reports/report-save.js';
import { exportMultiKilnReport } from '../reports/fleet-report.js';

function el(tag, className, text) {
  const node = document.createElement(tag);
  node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// Replaces the tab's name by a field; ending the edit in any way commits it.
function startRename(tab, label, i) {
  const oldName = kilns[i].name;
  const field = el('input', 'kiln-tab-rename');
  field.type = 'text';
  field.value = oldName;
  let done = false;
  const commit = () => {
    if (done) return;
    done = true;
    // A field that a rebuild has already removed is discarded, not committed.
    if (!field.isConnected) return;
    kilns[i].name = field.value.trim() || oldName;
    renderKilnTabs();
  };
  field.addEventListener('keydown', (e) => {
    e.stopPropagation();
    if (e.key === 'Enter') field.blur();
    else if (e.key === 'Escape') {
      field.value = oldName;
      field.blur();
    }
  });
  field.addEventListener('click', (e) => e.stopPropagation());
  field.addEventListener('dblclick', (e) => e.stopPropagation());
  field.addEventListener('blur', commit);
  label.replaceWith(field);
  field.focus();
  field.select();
}

function kilnTab(kiln, i, closable) {
  const tab = el('div', i === activeKilnId ? 'kiln-tab active' : 'kiln-tab');
  tab.title = 'Double-click to rename';
  const label = el('span', 'kiln-tab-name', kiln.name);
  tab.append(label);
  if (closable) {
    const close = el('span', 'tab-close', '×');
    close.title = 'Close kiln';
    close.addEventListener('click', (e) => {
      e.stopPropagation();
      closeKiln(i);
    });
    close.addEventListener('dblclick', (e) => e.stopPropagation());
    tab.append(close);
  }
  tab.addEventListener('click', () => {
    if (i !== activeKilnId) switchKiln(i);
  });
  tab.addEventListener('dblclick', () => {
    if (label.isConnected) startRename(tab, label, i);
  });
  return tab;
}

export function renderKilnTabs() {
  const bar = document.getElementById('kilnTabBar');
  if (!bar) return;
  const several = kilns.length >= 2;
  const strip = el('div', 'kiln-tab-strip');
  kilns.forEach((kiln, i) => strip.append(kilnTab(kiln, i, several)));
  const add = el('button', 'kiln-tab-add', '+');
  add.type = 'button';
  add.title = 'Add new kiln';
  add.addEventListener('click', () => addNewKiln());
  strip.append(add);
  const parts = [strip];
  if (several) {
    const facility = el('button', 'kiln-facility-btn', '📋 Facility Analysis');
    facility.type = 'button';
    facility.title = 'Export combined PDF analysis across all kiln tabs';
    facility.addEventListener('click', (e) => showPdfPicker(e, exportMultiKilnReport));
    parts.push(facility);
  }
  bar.replaceChildren(...parts);
}

export function exposeKilnTabs(target) {
  target.renderKilnTabs = renderKilnTabs;
}
