// Local storage for the first-run windows. Storage can be unavailable (a
// locked-down profile, a full disk): a read then finds nothing and a write is
// dropped, and the window that asked goes on as if it were a first start.

export function storageGet(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function storageSet(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch {
    // unavailable storage: see above
  }
}
