// Lets the page forget a listener on its side, as unlisten does in the shell.
Object.defineProperty(window, '@EVENT_SUPPORT@', {
  value: Object.freeze({
    unregisterListener(event, eventId) {
      const listeners = (window['@LISTENERS_OBJECT@'] || {})[event];
      const listener = listeners && listeners[eventId];
      if (!listener) return;
      window['@BRIDGE@'].unregisterCallback(listener.handlerId);
      delete listeners[eventId];
    },
  }),
  enumerable: false,
  writable: false,
  configurable: false,
});
