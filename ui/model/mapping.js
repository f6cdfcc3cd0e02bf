// Reading-order mapping: from a drawn cell to the index of its reading, the
// four page-wide settings behind it, their settings cards and their storage.

export const MAPPING_KEY = 'tarnwell_mapping_v1';

export const MAPPING_VALUES = {
  mapLayerDir: ['topdown', 'bottomup'],
  mapRowDir: ['frontback', 'backfront'],
  mapReadOrder: ['rowmajor', 'colmajor', 'layermajor'],
  mapPosDir: ['leftright', 'rightleft'],
};

// The four page-wide settings; the first value of each list is the default.
export const mapping = {
  mapLayerDir: 'topdown',
  mapRowDir: 'frontback',
  mapReadOrder: 'rowmajor',
  mapPosDir: 'leftright',
};

// Card group (`data-map`) → the setting it chooses.
const CARD_GROUPS = {
  layerDir: 'mapLayerDir',
  rowDir: 'mapRowDir',
  readOrder: 'mapReadOrder',
  posDir: 'mapPosDir',
};

const SAVED_BADGE_MS = 1800;
let badgeTimer = null;

// Index in st.data of display bar li (0 = top), row ri (0 = front) and
// position pi, with the stack's own counts. The position direction only
// mirrors the drawing and never enters the index. An index at or past the
// list's length means the cell has no reading.
export function getMappedIndex(st, li, ri, pi) {
  const L = st.nLayers, R = st.nRows, P = st.nPos;
  const mli = mapping.mapLayerDir === 'bottomup' ? L - 1 - li : li;
  const mri = mapping.mapRowDir === 'backfront' ? R - 1 - ri : ri;
  switch (mapping.mapReadOrder) {
    case 'colmajor': return mli * R * P + pi * R + mri;
    case 'layermajor': return mri * L * P + mli * P + pi;
    default: return mli * R * P + mri * P + pi;
  }
}

export function initMappingDefaults() {
  for (const [k, values] of Object.entries(MAPPING_VALUES)) mapping[k] = values[0];
}

export function isMappingValue(key, value) {
  return Object.prototype.hasOwnProperty.call(MAPPING_VALUES, key) && MAPPING_VALUES[key].includes(value);
}

// Takes from `rec` each of the four settings whose value is one of its listed
// values; anything else (missing, empty, unknown, not text) leaves the setting
// as it is. Used for stored settings and for those of a project file.
export function takeMappingValues(rec) {
  if (!rec || typeof rec !== 'object' || Array.isArray(rec)) return;
  for (const key of Object.keys(MAPPING_VALUES)) {
    if (isMappingValue(key, rec[key])) mapping[key] = rec[key];
  }
}

// The stored text as a record: absent, unreadable or non-object JSON is empty.
export function parseStoredMapping(text) {
  if (text === null || text === undefined) return {};
  try {
    const rec = JSON.parse(text);
    return rec && typeof rec === 'object' && !Array.isArray(rec) ? rec : {};
  } catch {
    return {};
  }
}

// The four settings in their fixed key order.
export function mappingRecord() {
  return {
    mapLayerDir: mapping.mapLayerDir,
    mapRowDir: mapping.mapRowDir,
    mapReadOrder: mapping.mapReadOrder,
    mapPosDir: mapping.mapPosDir,
  };
}

export function mappingPreviewText() {
  return [
    mapping.mapLayerDir === 'topdown' ? 'L1 = top bar' : 'L1 = bottom bar',
    mapping.mapRowDir === 'frontback' ? 'R1 = front' : 'R1 = back',
    mapping.mapReadOrder === 'rowmajor' ? 'row-by-row'
      : mapping.mapReadOrder === 'colmajor' ? 'position-by-position' : 'layer-by-layer',
    mapping.mapPosDir === 'leftright' ? 'A on left' : 'A on right',
  ].join('  ·  ');
}

export function updateMappingPreview() {
  const el = document.getElementById('mappingPreview');
  if (el) el.textContent = mappingPreviewText();
}

export function applyMappingToUI() {
  for (const card of document.querySelectorAll('.map-card')) {
    const key = CARD_GROUPS[card.dataset.map];
    card.classList.toggle('on', !!key && card.dataset.val === mapping[key]);
  }
  updateMappingPreview();
}

export function saveMappingSettings() {
  try {
    localStorage.setItem(MAPPING_KEY, JSON.stringify(mappingRecord()));
  } catch {
    // Storage may be unavailable; the settings still hold for this session.
  }
  const badge = document.getElementById('savedBadge');
  if (!badge) return;
  badge.style.display = 'inline';
  clearTimeout(badgeTimer);
  badgeTimer = setTimeout(() => { badge.style.display = 'none'; }, SAVED_BADGE_MS);
}

export function loadMappingSettings() {
  let text = null;
  try {
    text = localStorage.getItem(MAPPING_KEY);
  } catch {
    text = null;
  }
  takeMappingValues(parseStoredMapping(text));
  applyMappingToUI();
}

function onCardClick(card, changed) {
  const key = CARD_GROUPS[card.dataset.map];
  if (!key || !isMappingValue(key, card.dataset.val)) return;
  for (const other of document.querySelectorAll(`.map-card[data-map="${card.dataset.map}"]`)) {
    other.classList.toggle('on', other === card);
  }
  mapping[key] = card.dataset.val;
  saveMappingSettings();
  updateMappingPreview();
  changed();
}

// `changed` runs after a card has set its setting: the layer above redraws.
export function wireMappingCards(changed = () => {}) {
  for (const card of document.querySelectorAll('.map-card')) {
    card.addEventListener('click', () => onCardClick(card, changed));
  }
}

// The four settings and the mapping operations under their page-wide names.
export function exposeMapping(target) {
  for (const key of Object.keys(MAPPING_VALUES)) {
    Object.defineProperty(target, key, {
      get: () => mapping[key],
      set: (v) => { mapping[key] = v; },
      configurable: true,
      enumerable: true,
    });
  }
  Object.assign(target, { getMappedIndex, saveMappingSettings, loadMappingSettings, applyMappingToUI, updateMappingPreview });
}
