// The 2D heatmap panel of one bar of the active stack.

export function initHeatmapPanel() {}

// Opens the heatmap on bar `li` (0 = top) of the active stack.
export function openHeatmap(li) {}
