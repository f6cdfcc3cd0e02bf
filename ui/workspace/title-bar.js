// The custom title bar and its window buttons. The window has no system
// decorations, so these drive the host window; without the host they stay inert.

const GLYPH_SQUARE = '<svg viewBox="0 0 10 10" width="10" height="10" aria-hidden="true"><rect x="0.6" y="0.6" width="8.8" height="8.8" fill="none" stroke="currentColor" stroke-width="1.2"/></svg>';
const GLYPH_RESTORE = '<svg viewBox="0 0 10 10" width="10" height="10" aria-hidden="true"><rect x="2.5" y="0.6" width="7.5" height="7.5" fill="none" stroke="currentColor" stroke-width="1.2"/><rect x="0.6" y="2.5" width="7.5" height="7.5" fill="none" stroke="currentColor" stroke-width="1.2"/></svg>';

async function currentWindow() {
  try {
    const service = window.__HOST__ && window.__HOST__.window;
    if (!service || typeof service.getCurrentWindow !== 'function') return null;
    return (await service.getCurrentWindow()) || null;
  } catch {
    return null;
  }
}

// A failed query leaves the glyph as it was.
async function syncMaxGlyph(win) {
  const btn = document.getElementById('tbMax');
  if (!btn) return;
  try {
    const maximised = await win.isMaximized();
    btn.innerHTML = maximised ? GLYPH_RESTORE : GLYPH_SQUARE;
  } catch {
    // keep the glyph
  }
}

// Window operations that fail are left to the debug log as unhandled rejections.
export async function wireTitleBar() {
  const win = await currentWindow();
  if (!win) return;
  await syncMaxGlyph(win);
  const on = (id, fn) => {
    const btn = document.getElementById(id);
    if (btn) btn.addEventListener('click', fn);
  };
  on('tbMin', () => win.minimize());
  on('tbClose', () => win.close());
  on('tbMax', async () => {
    if (await win.isMaximized()) await win.unmaximize();
    else await win.maximize();
    await syncMaxGlyph(win);
  });
}
