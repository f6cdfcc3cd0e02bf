// The empty-state card over the 3D view, shown while the active stack holds no readings.
import { stacks, S } from '../model/workspace.js';

const DEMO_RECHECK_MS = 300;

const holdsReadings = (st) => !!st && st.data.length > 0;

function emphasis(text) {
  const b = document.createElement('b');
  b.className = 'empty-em';
  b.textContent = text;
  return b;
}

export function updateEmptyState() {
  const st = S();
  const activeEmpty = !holdsReadings(st);
  const otherLoaded = stacks.some((other) => other !== st && holdsReadings(other));
  const heading = document.getElementById('emptyStateHeading');
  const para = document.getElementById('emptyStatePara');
  const skip = document.getElementById('emptySkipBtn');
  const namesStack = activeEmpty && otherLoaded;
  if (heading) heading.textContent = namesStack ? `${st ? st.name : 'Stack'} — No Data` : 'No data loaded';
  if (para) {
    if (namesStack) {
      para.replaceChildren('Click below to load a CSV file for ', emphasis(st && st.name ? st.name : 'this stack'), '.');
    } else {
      para.replaceChildren('Click below to load a CSV file.', document.createElement('br'),
        'Configure your rig layout in ', emphasis('⚙ Settings'), ' first.');
    }
  }
  if (skip) skip.hidden = !namesStack;
  const card = document.getElementById('emptyState');
  if (card) card.classList.toggle('show', activeEmpty);
  const fleet = document.getElementById('fleetAnalysisSec');
  if (fleet) fleet.style.display = stacks.filter(holdsReadings).length >= 2 ? '' : 'none';
}

export function wireEmptyStateControls() {
  const skip = document.getElementById('emptySkipBtn');
  if (skip) skip.addEventListener('click', () => document.getElementById('emptyState')?.classList.remove('show'));
  const demo = document.getElementById('emptyDemoBtn');
  if (demo) {
    demo.addEventListener('click', () => {
      document.getElementById('btnDemo')?.click();
      setTimeout(updateEmptyState, DEMO_RECHECK_MS);
    });
  }
}

export function exposeEmptyState(target) {
  target.updateEmptyState = updateEmptyState;
}
