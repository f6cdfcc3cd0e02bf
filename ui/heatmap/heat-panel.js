// The 2D heatmap panel of one bar of the active stack.

export function initHeatmapPanel() {}
