// Today's local date as YYYY-MM-DD, the date in every proposed file name
// (project, PNG, CSV and the reports).
export function _localDateStr(date = new Date()) {
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}
