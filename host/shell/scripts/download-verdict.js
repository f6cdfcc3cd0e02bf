// The host's verdict on a download the page started, handed to the page as
// the event "tarnwell-download" on window. The host runs this as the body of
// a function whose one argument, `detail`, is the verdict as JSON text:
// { url, outcome: "taken", name } or { url, outcome: "refused", reason }.
window.dispatchEvent(new CustomEvent('tarnwell-download', { detail: JSON.parse(detail) }));
