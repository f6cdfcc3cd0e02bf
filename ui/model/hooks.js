// Hooks: how a lower floor of the page tells a higher one that something
// happened without importing it. The lower module keeps a record of named
// functions that do nothing by default; startup sets them once it has every
// module in hand. A name the record does not have is a wiring mistake.
export function hookSetter(hooks, what) {
  return (given) => {
    for (const [k, fn] of Object.entries(given)) {
      if (!Object.prototype.hasOwnProperty.call(hooks, k)) throw new Error(`no ${what} hook ${k}`);
      hooks[k] = fn;
    }
  };
}
