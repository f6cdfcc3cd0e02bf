// The Zeva Zizo Ridov setup wizard: four questions about how the operator
// walked the kiln with the meter, which set the four reading-order settings,
// so that the first file they load maps onto the stack the right way round.
import { mapping, saveMappingSettings, applyMappingToUI } from '../model/mapping.js';
import { rebuildAfterMappingChange } from '../scene/rebuild.js';
import { showAppToast } from '../workspace/toast.js';
import { EULA_KEY, WIZARD_DONE_KEY } from './terms.js';
import { storageGet, storageSet } from './storage.js';

const option = (icon, title, desc, value) => ({ icon, title, desc, value });

// The second reading-order card stands for "colmajor": within a bar, every row
// at one position, then the next position. Its words say exactly that.
export const KW_STEPS = [
  {
    question: 'Which layer did you measure first?',
    subtitle: 'STEP 1 OF 4 · LAYER ORDER',
    setting: 'mapLayerDir',
    options: [
      option('⬆️', 'Top of the stack', 'You started at the highest layer and worked down', 'topdown'),
      option('⬇️', 'Bottom of the stack', 'You started at the lowest layer and worked up', 'bottomup'),
    ],
  },
  {
    question: 'Where did you start on each layer?',
    subtitle: 'STEP 2 OF 4 · ROW START',
    setting: 'mapRowDir',
    options: [
      option('🔜', 'Front of the stack', 'You began at the side closest to you and moved back', 'frontback'),
      option('🔙', 'Back of the stack', 'You began at the far side and moved toward you', 'backfront'),
    ],
  },
  {
    question: 'How did you move through the stack?',
    subtitle: 'STEP 3 OF 4 · READING ORDER',
    setting: 'mapReadOrder',
    options: [
      option('➡️', 'Finished one layer completely, then moved to the next',
        'You completed all readings on one layer before climbing up or down to the next', 'rowmajor'),
      option('↕️', 'Took every row at one position, then moved to the next position',
        'On each layer you read all rows at one position before shifting sideways to the next position, and finished the layer before moving to the next', 'colmajor'),
    ],
  },
  {
    question: 'Which end did you start on?',
    subtitle: 'STEP 4 OF 4 · POSITION START',
    setting: 'mapPosDir',
    options: [
      option('◀️', 'Left end of the stack', 'Position A is on the left side as you face the stack', 'leftright'),
      option('▶️', 'Right end of the stack', 'Position A is on the right side as you face the stack', 'rightleft'),
    ],
  },
];

// The step button's amber look, and the green one of the last step (class
// `kw-done`), come from the style sheet, over the theme's button look.
const NEXT_TEXT = 'Next →';
const DONE_TEXT = 'Done ✓';
const DONE_CLASS = 'kw-done';

const HINT_DELAY_MS = 150;
const HINT_HOLD_MS = 4000;

let step = 0;
let answers = {};

const byId = (id) => document.getElementById(id);

function makeCard(opt, selected) {
  const card = document.createElement('button');
  card.type = 'button';
  card.className = 'kw-card' + (selected ? ' kw-selected' : '');
  card.dataset.val = opt.value;
  const icon = document.createElement('span');
  icon.className = 'kw-card-icon';
  icon.textContent = opt.icon;
  const texts = document.createElement('span');
  const title = document.createElement('div');
  title.className = 'kw-card-title';
  title.textContent = opt.title;
  const desc = document.createElement('div');
  desc.className = 'kw-card-desc';
  desc.textContent = opt.desc;
  texts.append(title, desc);
  card.append(icon, texts);
  return card;
}

export function kwRender() {
  const s = KW_STEPS[step];
  byId('kwQuestion').textContent = s.question;
  byId('kwSubtitle').textContent = s.subtitle;
  byId('kwStepLabel').textContent = `${step + 1} / ${KW_STEPS.length}`;
  document.querySelectorAll('#kilnWalkModal .kw-dot').forEach((dot, j) => {
    dot.classList.toggle('kw-dot-active', j === step);
    dot.classList.toggle('kw-dot-done', j < step);
  });
  const next = byId('kwNext');
  const column = byId('kwOptions');
  column.replaceChildren();
  for (const opt of s.options) {
    const card = makeCard(opt, answers[s.setting] === opt.value);
    card.addEventListener('click', () => {
      answers[s.setting] = opt.value;
      for (const other of column.children) other.classList.toggle('kw-selected', other === card);
      next.disabled = false;
    });
    column.appendChild(card);
  }
  byId('kwBack').style.visibility = step === 0 ? 'hidden' : 'visible';
  next.disabled = answers[s.setting] === undefined;
  const last = step === KW_STEPS.length - 1;
  next.textContent = last ? DONE_TEXT : NEXT_TEXT;
  next.classList.toggle(DONE_CLASS, last);
}

export function kwApplyAnswers() {
  for (const s of KW_STEPS) mapping[s.setting] = answers[s.setting];
  storageSet(WIZARD_DONE_KEY, '1');
  saveMappingSettings();
  applyMappingToUI();
  // as a change made on the settings cards: at once, when the active stack holds readings
  rebuildAfterMappingChange();
}

// Points the operator at the drop zone: the next thing to do is load a file.
export function kwShowLoadHint() {
  const dz = byId('dz');
  if (!dz) return;
  const sidebar = byId('sidebar');
  if (sidebar) sidebar.scrollTop = 0;
  setTimeout(() => {
    dz.style.setProperty('transition', 'box-shadow 0.4s, border-color 0.4s', 'important');
    dz.style.setProperty('box-shadow', '0 0 0 2px #eab308, 0 0 18px rgba(234,179,8,0.35)', 'important');
    dz.style.setProperty('border-color', '#eab308', 'important');
    setTimeout(() => {
      dz.style.removeProperty('transition');
      dz.style.removeProperty('box-shadow');
      dz.style.removeProperty('border-color');
    }, HINT_HOLD_MS);
  }, HINT_DELAY_MS);
}

function hideWizard() {
  const modal = byId('kilnWalkModal');
  if (modal) modal.style.display = 'none';
}

function onBack() {
  if (step === 0) return;
  step--;
  kwRender();
}

function onNext() {
  const s = KW_STEPS[step];
  if (answers[s.setting] === undefined) return;
  if (step < KW_STEPS.length - 1) {
    step++;
    kwRender();
    return;
  }
  kwApplyAnswers();
  hideWizard();
  showAppToast('Zeva Zizo Ridov complete — now load your first CSV.');
  kwShowLoadHint();
}

function onSkip() {
  storageSet(WIZARD_DONE_KEY, '1');
  hideWizard();
  showAppToast('Using default reading order — now load your first CSV.');
  kwShowLoadHint();
}

export function startKilnWalkWizard() {
  const modal = byId('kilnWalkModal');
  if (!modal) return;
  step = 0;
  answers = {};
  modal.style.display = 'flex';
  kwRender();
}

// Part of the first window-load handler: the wizard's markup follows the
// application script, so it is wired here, and started when the terms are
// accepted and the wizard was never finished or skipped.
export function initSetupWizard() {
  if (!byId('kilnWalkModal')) return;
  byId('kwBack').addEventListener('click', onBack);
  byId('kwNext').addEventListener('click', onNext);
  byId('kwSkip').addEventListener('click', onSkip);
  byId('btnRerunWizard')?.addEventListener('click', () => window._openKilnWalkWizard());
  window.startKilnWalkWizard = startKilnWalkWizard;
  window._openKilnWalkWizard = startKilnWalkWizard;
  if (storageGet(EULA_KEY) === '1' && storageGet(WIZARD_DONE_KEY) === null) startKilnWalkWizard();
}
