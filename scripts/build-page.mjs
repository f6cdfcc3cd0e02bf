// Builds dist/index.html: one self-contained page with the libraries, the
// typeface, the style sheets and the application bundle inline, so the page
// makes no network request and the host can serve it from memory.
import { build } from 'esbuild';
import { readFileSync, writeFileSync, mkdirSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { reportFontsBase64 } from './pdf-font.mjs';
import { png as iconPng } from '../icons/make-icons.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const dev = process.argv.includes('--dev');
const read = (p) => readFileSync(join(root, p), 'utf8');

// Inline text must not end its own element early.
const inlineScript = (js) => js.replace(/<\/(script)/gi, '<\\/$1');
const inlineStyle = (css) => css.replace(/<\/(style)/gi, '<\\/$1');

function fontFaces() {
  const dir = 'node_modules/@fontsource/inter/files';
  return [400, 500, 600, 700, 800].map((w) => {
    const b64 = readFileSync(join(root, dir, `inter-latin-${w}-normal.woff2`)).toString('base64');
    return `@font-face{font-family:'Inter';font-style:normal;font-display:swap;font-weight:${w};` +
      `src:url(data:font/woff2;base64,${b64}) format('woff2');}`;
  }).join('\n');
}

function styleSheets() {
  // Layer files are named so that their order is the cascade order.
  const dir = join(root, 'ui/style');
  return readdirSync(dir).filter((f) => f.endsWith('.css')).sort()
    .map((f) => `/* ${f} */\n` + readFileSync(join(dir, f), 'utf8')).join('\n');
}

// DejaVu Sans for report text the PDF library's standard fonts cannot encode;
// inert data that the reports read only when a document needs it.
function pdfFonts() {
  const faces = reportFontsBase64(root);
  const el = (id, b64) => `<script type="application/octet-stream" id="${id}">${b64}</script>`;
  return el('pdfFontSans', faces.normal) + '\n' + el('pdfFontSansBold', faces.bold);
}

async function bundle(entry) {
  const out = await build({
    entryPoints: [join(root, entry)],
    bundle: true,
    format: 'iife',
    minify: false,
    write: false,
    sourcemap: dev ? 'inline' : false,
    target: ['es2020'],
    logLevel: 'warning',
  });
  return out.outputFiles[0].text;
}

const parts = {
  FONTS: `<style>${fontFaces()}</style>`,
  THREE: `<script>${inlineScript(read('node_modules/three/build/three.min.js'))}</script>`,
  JSPDF: `<script>${inlineScript(read('node_modules/jspdf/dist/jspdf.umd.min.js'))}</script>`,
  STYLE: `<style>${inlineStyle(styleSheets())}</style>`,
  DEBUG_STYLE: `<style>${inlineStyle(read('ui/firstrun/debug-log.css'))}</style>`,
  DEBUG_LOGGER: `<script>${inlineScript(await bundle('ui/firstrun/debug-logger-entry.js'))}</script>`,
  PDF_FONTS: pdfFonts(),
  APP: `<script>${inlineScript(await bundle('ui/main.js'))}</script>`,
  // The splash logo: the product icon drawn at the splash's own size.
  SPLASH_LOGO: 'data:image/png;base64,' + iconPng(420).toString('base64'),
};

// Markup is kept in one fragment file per panel; includes nest.
function expandIncludes(text, depth = 0) {
  if (depth > 8) throw new Error('markup includes nest too deeply');
  return text.replace(/<!--#include ([\w./-]+)-->/g, (_, p) => expandIncludes(read(join('ui', p)), depth + 1).trimEnd());
}

let html = expandIncludes(read('ui/index.html'));
for (const [key, value] of Object.entries(parts)) {
  const marker = `<!--@${key}-->`;
  if (html.split(marker).length !== 2) throw new Error(`ui/index.html must hold ${marker} exactly once`);
  // a function replacer: the inlined code holds "$&" and friends
  html = html.replace(marker, () => value);
}
mkdirSync(join(root, 'dist'), { recursive: true });
writeFileSync(join(root, 'dist/index.html'), html);
console.log(`dist/index.html: ${(html.length / 1024).toFixed(0)} KiB${dev ? ' (development)' : ''}`);
