// The status footer line and the settings window's total line.
import { stacks, S } from '../model/workspace.js';

export function stackInfoText() {
  const st = S();
  const L = st.nLayers, R = st.nRows, P = st.nPos;
  const total = L * R * P;
  const loaded = Math.min(st.data.length, total);
  const n = stacks.length;
  return {
    footer: `${n} stack${n > 1 ? 's' : ''} · Active: ${st.name} · ${L}L × ${R}R × ${P}P = ${total} pts (${loaded} loaded)`,
    total: `Total: ${total} readings (${L}L × ${R}R × ${P}P)`,
  };
}

export function updateStackInfo() {
  const texts = stackInfoText();
  const line = document.getElementById('footerStackInfo');
  if (line) line.textContent = texts.footer;
  const footer = document.getElementById('appFooter');
  if (footer) footer.classList.toggle('visible', stacks.some((st) => st.data.length > 0));
  const totalPts = document.getElementById('totalPts');
  if (totalPts) totalPts.textContent = texts.total;
}

export function exposeStatusFooter(target) {
  target.updateStackInfo = updateStackInfo;
}
