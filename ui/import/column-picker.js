// The column picker for readings files whose header names no known value column.

export function wireColumnPicker() {}
