// Layer visibility, the layer buttons and the all-bars buttons.

export function wireAllLayersButton() {}
export function wireLayerSectionButton() {}
export function buildLayerButtons() {}
