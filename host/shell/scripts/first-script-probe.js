// Test and benchmark builds only: notes the moment the page's first own
// script is about to run and what the host global holds then. The parser
// delivers mutation records at the microtask checkpoint it performs before
// running a parser-inserted script, so the record for the first <script>
// element arrives before that script executes.
(() => {
  'use strict';
  const report = (what) => {
    const entry = {
      probe: 'first-script',
      at: Date.now(),
      what,
      hostMembers: window.__HOST__ ? Object.keys(window.__HOST__).sort() : null,
      internals: typeof window.__HOST_INTERNALS__,
    };
    Object.defineProperty(window, '__FIRST_SCRIPT_PROBE__', { value: Object.freeze(entry) });
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tarnwellProbe;
    if (handler) handler.postMessage(JSON.stringify(entry));
  };
  let done = false;
  const observer = new MutationObserver((records) => {
    if (done) return;
    for (const r of records) {
      for (const node of r.addedNodes) {
        if (node.nodeName === 'SCRIPT') {
          done = true;
          observer.disconnect();
          report({ scriptIndex: document.scripts.length, globalsBefore: typeof window.THREE });
          return;
        }
      }
    }
  });
  observer.observe(document, { childList: true, subtree: true });
})();
