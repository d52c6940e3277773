// The calling API: callbacks by random id, invoke() returning a promise, and
// the dispatch of shell events to the page's listeners.
(function () {
  const bridge = window['@BRIDGE@'];
  const pattern = @PATTERN@;
  const define = (target, name, value) =>
    Object.defineProperty(target, name, { value, enumerable: false, writable: false, configurable: false });

  define(bridge, '@PATTERN_PROPERTY@', Object.freeze({ pattern }));

  define(
    bridge,
    'ipc',
    Object.freeze((message) => {
      if (pattern === 'brownfield') bridge.postMessage(message);
      else console.error('[@CONSOLE_NAME@] unknown pattern ' + pattern + '; the call was dropped');
    }),
  );

  const callbacks = new Map();
  define(bridge, 'callbacks', callbacks);

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function transformCallback(callback, once = false) {
    const id = crypto.getRandomValues(new Uint32Array(1))[0];
    callbacks.set(id, (data) => {
      if (once) unregisterCallback(id);
      return callback && callback(data);
    });
    return id;
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) callback(data);
    else
      console.warn(
        '[@CONSOLE_NAME@] no callback with id ' + id + ': the page probably reloaded while a call was in flight',
      );
  }

  const queue = [];
  let retrying = false;
  function flush() {
    if (typeof bridge.ipc !== 'function') {
      setTimeout(flush, 50);
      return;
    }
    retrying = false;
    while (queue.length) bridge.ipc(queue.shift());
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((result) => {
        resolve(result);
        unregisterCallback(error);
      }, true);
      const error = transformCallback((failure) => {
        reject(failure);
        unregisterCallback(callback);
      }, true);
      const message = { cmd, callback, error, payload, options };
      if (typeof bridge.ipc === 'function') {
        bridge.ipc(message);
      } else {
        queue.push(message);
        if (!retrying) {
          retrying = true;
          setTimeout(flush, 50);
        }
      }
    });
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    return protocol + '://localhost/' + encodeURIComponent(filePath);
  }

  define(bridge, 'transformCallback', transformCallback);
  define(bridge, 'unregisterCallback', unregisterCallback);
  define(bridge, 'runCallback', runCallback);
  define(bridge, 'invoke', invoke);
  define(bridge, 'convertFileSrc', convertFileSrc);

  define(window, '@LISTENERS_FUNCTION@', (eventData, ids) => {
    const listeners = (window['@LISTENERS_OBJECT@'] || {})[eventData.event] || {};
    for (const id of ids) {
      const listener = listeners[id];
      if (listener) runCallback(listener.handlerId, { ...eventData, id });
    }
  });
})();
