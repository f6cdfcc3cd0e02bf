// The reports' shared rules: palettes in both looks, the cell colour, dates,
// file names, the picker's placement and which texts need the embedded font.
import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { display, resetDisplaySettings } from '../../ui/model/display-settings.js';
import {
  pdfColor, setPdfPrintMode, _pdfCellColor, britishDate, britishLongDate, hexRgb, reportNamePart,
} from '../../ui/reports/pdf-look.js';
import { isWinAnsiText, plainText } from '../../ui/reports/pdf-text.js';
import { reportFileName } from '../../ui/reports/report-save.js';
import { pickerPosition } from '../../ui/reports/pdf-picker.js';
import { gridCellSize, cellFontSize } from '../../ui/reports/layer-report.js';
import { oobListText } from '../../ui/reports/fleet-report.js';

afterEach(() => {
  setPdfPrintMode(false);
  resetDisplaySettings();
});

test('palette roles give the dark value, and the print value while the print look is on', () => {
  const roles = [
    // role, print, dark
    ['_pdfBg', [255, 255, 255], [12, 12, 12]],
    ['_pdfAccent', [180, 120, 0], [245, 158, 11]],
    ['_pdfWBg', [255, 252, 248], [14, 9, 4]],
    ['_pdfWSub', [100, 100, 100], [100, 100, 100]],
    ['_pdfWFooterTx', [100, 100, 100], [70, 70, 70]],
  ];
  for (const [role, print, dark] of roles) {
    assert.deepEqual(pdfColor[role](), dark, role);
    setPdfPrintMode(true);
    assert.deepEqual(pdfColor[role](), print, role);
    setPdfPrintMode(false);
  }
  assert.equal(Object.keys(pdfColor).length, 26);
  // a caller changing the triple it got changes nothing
  pdfColor._pdfBg()[0] = 99;
  assert.deepEqual(pdfColor._pdfBg(), [12, 12, 12]);
});

test('cell colour: greys from white to 35 in the print look, the ramp rounded in the dark look', () => {
  setPdfPrintMode(true);
  const cases = [
    // v, mn, mx, level
    [8, 8, 18, 255], [5, 8, 18, 255], [18, 8, 18, 35], [30, 8, 18, 35], [13, 8, 18, 145], [12.5, 8, 18, 156],
    [12, 12, 12, 255], [40, 12, 12, 255], [15, 20, 10, 255],
  ];
  for (const [v, mn, mx, level] of cases) assert.deepEqual(_pdfCellColor(v, mn, mx), [level, level, level], `${v} on ${mn}..${mx}`);
  setPdfPrintMode(false);
  display.scheme = 'heat';
  assert.deepEqual(_pdfCellColor(0, 0, 100), [35, 99, 235]);
  assert.deepEqual(_pdfCellColor(50, 0, 100), [134, 188, 51]);
  // viridis at 37.5 % is 46, 113.5, 139.5: halves go up
  display.scheme = 'viridis';
  assert.deepEqual(_pdfCellColor(37.5, 0, 100), [46, 114, 140]);
});

test('dates: footer and cover in British order', () => {
  const d = new Date(2025, 2, 4, 0, 5);
  assert.equal(britishDate(d), '04/03/2025');
  assert.equal(britishLongDate(d), '04 March 2025');
  assert.equal(britishLongDate(new Date(2024, 11, 31)), '31 December 2024');
});

test('the save window\'s file name: blank field, letter case, a doubled extension', () => {
  const cases = [
    // field, default, result
    ['', 'Tarnwell_FleetReport_2025-03-04.pdf', 'Tarnwell_FleetReport_2025-03-04.pdf'],
    ['   ', 'x.pdf', 'x.pdf'],
    ['  Kiln 3 final  ', 'x.pdf', 'Kiln 3 final.pdf'],
    ['report.PDF', 'x.pdf', 'report.pdf'],
    ['report.pdf.pdf', 'x.pdf', 'report.pdf.pdf'],
    ['report.Pdf.PDF', 'x.pdf', 'report.Pdf.pdf'],
    ['notes.txt', 'x.pdf', 'notes.txt.pdf'],
  ];
  for (const [field, def, out] of cases) assert.equal(reportFileName(field, def), out, JSON.stringify(field));
});

test('names in proposed report file names: blank runs and path characters become "_", letters stay', () => {
  assert.equal(reportNamePart('North  Door\t1'), 'North_Door_1');
  assert.equal(reportNamePart('a/b\\c:d*e?f"g<h>i|j'), 'a_b_c_d_e_f_g_h_i_j');
  assert.equal(reportNamePart('../../etc'), '____etc');
  assert.equal(reportNamePart('Сушилка №2'), 'Сушилка_№2');
});

test('picker placement: above the control, below it near the top, inside the window near the right', () => {
  const control = (left, top, width = 80, height = 20) => ({ left, top, width, bottom: top + height });
  assert.deepEqual(pickerPosition(control(500, 400), 210, 110, 1280), { top: 282, left: 435 });
  assert.deepEqual(pickerPosition(control(500, 60), 210, 110, 1280), { top: 88, left: 435 });
  assert.deepEqual(pickerPosition(control(1230, 400), 210, 110, 1280), { top: 282, left: 1062 });
  assert.deepEqual(pickerPosition(control(0, 400, 20), 210, 110, 1280), { top: 282, left: 8 });
});

test('which texts the standard fonts can show', () => {
  const winAnsi = ['Kiln 3 – North · 12.5% ±0.2 “quoted” €', 'Séchoir Ölmühle ß', 'line\nbreak'];
  const beyond = ['≥85', 'σ', 'Łódź', 'Ёлка', 'Ωμέγα', '🌲', 'tab\there', '\u202f'];
  for (const s of winAnsi) assert.equal(isWinAnsiText(s), true, s);
  for (const s of beyond) assert.equal(isWinAnsiText(s), false, s);
  assert.equal(plainText('a\r\nb\rc\td'), 'a\nb\nc d');
  assert.equal(isWinAnsiText(plainText('3/4/2025, 10:00:00\u202fAM')), true);
  assert.equal(plainText(undefined), '');
});

test('layer grid cells: 22 by 14 at most, smaller for many rows, shorter for many positions', () => {
  assert.deepEqual(gridCellSize(297, 8, 6), { w: 22, h: 14 });
  const big = gridCellSize(297, 50, 26);
  assert.ok(Math.abs(big.w - 5.02) < 1e-9 && Math.abs(big.h - 3.514) < 1e-9);
  assert.equal(gridCellSize(297, 8, 20).h, 141 / 20);
  assert.equal(cellFontSize(22, 14, 4), 5.5);
  assert.ok(cellFontSize(5.02, 3.514, 4) < 5.5 && cellFontSize(5.02, 3.514, 4) > 4);
  assert.equal(cellFontSize(2, 1.5, 4), 0);
});

test('the fleet\'s out-of-band list: only for 1 to 20 cells, numbered from 1', () => {
  const cell = (i) => ({ v: 19.25, li: 0, ri: 1, pi: i });
  assert.equal(oobListText([]), null);
  assert.equal(oobListText(Array.from({ length: 21 }, (_, i) => cell(i))), null);
  assert.equal(oobListText([cell(0), { v: 6.04, li: 2, ri: 0, pi: 12 }]), 'OOB: L1R2P1=19.3  L3R1P13=6.0');
});

test('grade colours as triples', () => {
  assert.deepEqual(hexRgb('#a3e635'), [163, 230, 53]);
  assert.deepEqual(hexRgb('#F87171'), [248, 113, 113]);
  assert.deepEqual(hexRgb('red'), [150, 150, 150]);
});
