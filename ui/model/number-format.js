// Number texts shared by every panel, report and export that shows a reading.

// `v` with exactly `decimals` decimals, rounded to the nearest such number; a
// tie goes away from zero. The tie is judged on the exact stored binary value,
// which is what Number#toFixed does: 2.25 is stored exactly and shows "2.3",
// while 1.005 is stored just below itself and shows "1.00". toFixed strips the
// sign first and takes the larger candidate on a tie, so negatives round away
// from zero too. A value that rounds to zero shows no minus sign.
export function formatFixed(v, decimals) {
  const text = Number(v).toFixed(decimals);
  // Only a text with a minus sign can be a negative zero; the CSV export
  // formats two numbers per reading, so the common case skips the pattern.
  return text.charCodeAt(0) === 45 && /^-0(\.0*)?$/.test(text) ? text.slice(1) : text;
}

// The shortest text that reads back as the same number: 0 → "0", 12.5 → "12.5".
export function formatShort(v) {
  return String(Number(v));
}
