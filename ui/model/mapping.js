// Reading-order mapping: from a drawn cell to the index of its reading.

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

export function loadMappingSettings() {}
