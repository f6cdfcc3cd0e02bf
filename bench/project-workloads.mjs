// The project benchmarks' two workspaces, built in the page: three kilns of
// twelve stacks of 480 readings, and one kiln of a single 65,000-reading stack.

export const WORKLOADS = [
  { name: '3x12x480', title: '3 kilns of 12 stacks of 480 readings', kilns: 3, stacks: 12, dims: [10, 8, 6] },
  { name: '1x65000', title: 'one stack of 65,000 readings', kilns: 1, stacks: 1, dims: [50, 50, 26] },
];

// Runs in the page: the workload's first kiln live, the others as tabs, every
// reading with one or two decimals as a meter gives them. Returns the number
// of cells the live kiln draws.
export function setUpWorkload({ kilns: nKilns, stacks: nStacks, dims: [nL, nR, nP] }) {
  let seed = 20250304;
  const rand = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const kiln = (k) => Array.from({ length: nStacks }, (_, s) => {
    const st = window.makeStack(s);
    Object.assign(st, {
      name: `K${k + 1} stack ${s + 1}`, nLayers: nL, nRows: nR, nPos: nP,
      posX: (s % 4) * (st.barW + 4), posZ: Math.floor(s / 4) * (st.barL + 4),
    });
    st.data = Array.from({ length: nL * nR * nP }, (_, i) => Math.round((8 + (i % (nR * nP)) / (nR * nP) * 10 + rand() * 6) * 100) / 100);
    return st;
  });
  const snapshots = [];
  for (let k = nKilns - 1; k >= 0; k--) {
    window.stacks = kiln(k);
    window.activeStackId = 0;
    const snap = window.snapshotCurrentKiln();
    snap.name = `Kiln ${k + 1}`;
    snapshots[k] = snap;
  }
  window.kilns = snapshots;
  window.activeKilnId = 0;
  window.minT = 6;
  window.maxT = 32;
  window.renderKilnTabs();
  return nStacks * nL * nR * nP;
}
