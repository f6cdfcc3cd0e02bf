// Reading-order mapping: from a drawn cell to the index of its reading.

export function initMappingDefaults() {}
export function loadMappingSettings() {}
