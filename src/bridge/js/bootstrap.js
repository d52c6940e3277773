// Tells the page it runs in the shell, and creates the bridge object that the
// following scripts fill in (unless a page-side library made one first).
Object.defineProperty(window, '@SHELL_FLAG@', { value: true, enumerable: false, writable: false });
if (!window['@BRIDGE@']) {
  Object.defineProperty(window, '@BRIDGE@', {
    value: { plugins: {} },
    enumerable: false,
    writable: false,
    configurable: false,
  });
}
