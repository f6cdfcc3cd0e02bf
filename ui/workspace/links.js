// Web links go to the default browser when the host is present; in a plain
// web view they keep the web view's own behaviour.

function onDocumentClick(e) {
  const link = e.target instanceof Element ? e.target.closest('a[href]') : null;
  if (!link) return;
  const href = link.getAttribute('href') || '';
  if (!href.startsWith('http')) return;
  const opener = window.__HOST__ && window.__HOST__.opener;
  if (!opener || typeof opener.openUrl !== 'function') return;
  e.preventDefault();
  Promise.resolve()
    .then(() => opener.openUrl(href))
    .catch((err) => console.error('Could not open link:', href, err && err.message ? err.message : String(err)));
}

export function installLinkHandler() {
  document.addEventListener('click', onDocumentClick, true);
}
