// The warning shown before opening a project over loaded readings: built when
// needed and removed by either of its buttons, the only ways out of it.

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// `w`: the texts (title, lead, strong, tail, note, confirm). Resolves true
// when the user confirms, false on Cancel.
export function confirmDestructive(w) {
  return new Promise((resolve) => {
    const layer = el('div', 'tw-danger-layer');
    layer.id = 'projectOpenConfirm';
    const card = el('div', 'tw-danger-card');
    card.setAttribute('role', 'alertdialog');
    card.setAttribute('aria-modal', 'true');
    const head = el('div', 'tw-danger-head');
    head.append(el('span', 'tw-danger-mark', '⚠'), el('span', null, 'WARNING — DESTRUCTIVE ACTION'));
    const text = el('p', 'tw-danger-text');
    text.append(w.lead, el('span', 'tw-danger-strong', w.strong), w.tail);
    const cancel = el('button', 'tw-danger-btn', 'Cancel');
    const confirm = el('button', 'tw-danger-btn tw-danger-go', w.confirm);
    cancel.type = confirm.type = 'button';
    const foot = el('div', 'tw-danger-foot');
    foot.append(cancel, confirm);
    card.append(head, el('div', 'tw-danger-title', w.title), text, el('p', 'tw-danger-note', w.note), foot);
    layer.append(card);
    const close = (answer) => {
      layer.remove();
      resolve(answer);
    };
    cancel.addEventListener('click', () => close(false));
    confirm.addEventListener('click', () => close(true));
    document.body.append(layer);
    confirm.focus();
  });
}
