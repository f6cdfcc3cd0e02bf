// The six names of the kiln's sides: their keys and the names they start with.
// The compass draws them; kiln snapshots and project files record them.
export const ORIENT_KEYS = ['top', 'bottom', 'left', 'right', 'front', 'back'];
export const ORIENT_DEFAULTS = Object.freeze({ top: 'Top', bottom: 'Bottom', left: 'Left', right: 'Right', front: 'Front', back: 'Back' });
