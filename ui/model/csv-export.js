// The CSV export: every reading of the loaded stacks in stored order, one
// line per cell, and the file names proposed for it and for the PNG export.
import { POSNAMES } from './stack.js';
import { scaleFraction } from './color-scale.js';
import { formatFixed } from './number-format.js';
import { fileNamePart } from './project-file.js';

const isReading = (v) => typeof v === 'number' && Number.isFinite(v);

// RFC 4180: a name holding a comma, a quote or a line break is quoted, with
// its quotes doubled; any other name is written as it is.
export function csvField(text) {
  const s = String(text);
  return /[",\r\n]/.test(s) ? '"' + s.replace(/"/g, '""') + '"' : s;
}

// The stacks that are exported: those holding readings, in stack order.
export function exportedStacks(list) {
  return list.filter((st) => st.data.length > 0);
}

// The whole file in one pass. Cells are walked in stored order (bar, row,
// position, positions fastest), whatever the reading order says; a cell past
// the end of the reading list, or one without a reading, gets no line and no
// index, and readings past the grid are not written.
export function csvExportText(list, minT, maxT) {
  const several = list.length > 1;
  let out = several ? 'stack,layer,row,position,pos_name,index,value,pct_scale\n' : 'layer,row,position,pos_name,index,value,pct_scale\n';
  // Lines are appended to a chunk that is set aside every few thousand
  // lines, so the text is not one rope of 65,000 pieces to flatten at the end.
  const chunks = [];
  let index = 0;
  for (const st of list) {
    const lead = several ? csvField(st.name) + ',' : '';
    const data = st.data;
    const R = st.nRows, P = st.nPos;
    const end = Math.min(data.length, st.nLayers * R * P);
    for (let i = 0; i < end; i++) {
      const v = data[i];
      if (!isReading(v)) continue;
      const pi = i % P;
      const ri = Math.floor(i / P) % R;
      const li = Math.floor(i / (R * P));
      const posName = pi < POSNAMES.length ? POSNAMES[pi] : String(pi + 1);
      index++;
      out += `${lead}${li + 1},${ri + 1},${pi + 1},${posName},${index},${formatFixed(v, 4)},${formatFixed(scaleFraction(v, minT, maxT) * 100, 1)}\n`;
      if (index % 4096 === 0) {
        chunks.push(out);
        out = '';
      }
    }
  }
  chunks.push(out);
  return chunks.join('');
}

export function csvFileName(list, date) {
  if (list.length > 1) return `Tarnwell_all${list.length}stacks_${date}.csv`;
  return `Tarnwell_${fileNamePart(list[0] && list[0].name, 'snapshot')}_${date}.csv`;
}

export function pngFileName(stackName, date) {
  return `Tarnwell_${fileNamePart(stackName, 'snapshot')}_${date}.png`;
}
