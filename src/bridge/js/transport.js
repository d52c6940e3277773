// Sends one call to the shell: first over the "ipc" scheme; once that fails at
// the network level (the scheme is blocked, a content policy refuses it), over
// the script message handler for the rest of this page's life.
(function () {
  const invokeKey = @INVOKE_KEY@;
  const osName = @OS_NAME@;  // for page code that asks
  Object.defineProperty(window['@BRIDGE@'], 'osName', { value: osName, enumerable: false });
  const bridge = window['@BRIDGE@'];
  let customProtocol = true;

  const isBinary = (payload) =>
    payload instanceof ArrayBuffer || ArrayBuffer.isView(payload) || Array.isArray(payload);

  const bytesOf = (value) =>
    value instanceof ArrayBuffer
      ? new Uint8Array(value)
      : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);

  // Maps become objects, byte buffers arrays of numbers, and an object may
  // give its own form through the serialisation hook.
  const replacer = (key, value) => {
    if (value instanceof Map) return Object.fromEntries(value);
    if (value instanceof ArrayBuffer || value instanceof Uint8Array) return Array.from(bytesOf(value));
    if (value && typeof value['@SERIALIZE_HOOK@'] === 'function') return value['@SERIALIZE_HOOK@']();
    return value;
  };

  // The replacer costs a call per value, which dominates for large payloads:
  // only pay for it when something in the payload needs it.
  const needsReplacer = (value, depth = 0) => {
    if (value === null || typeof value !== 'object') return false;
    if (depth > 64 || value instanceof Map || value instanceof ArrayBuffer || ArrayBuffer.isView(value)) return true;
    if (typeof value['@SERIALIZE_HOOK@'] === 'function' || typeof value.toJSON === 'function') return true;
    for (const key in value) if (needsReplacer(value[key], depth + 1)) return true;
    return false;
  };
  const serialize = (value) => JSON.stringify(value, needsReplacer(value) ? replacer : undefined);

  const readAnswer = (response) => {
    const type = (response.headers.get('Content-Type') || '').split(',')[0];
    if (type === 'application/json') return response.json();
    if (type === 'text/plain') return response.text();
    return response.arrayBuffer();
  };

  function sendByMessage(message) {
    const { cmd, callback, error, payload, options } = message;
    window.ipc.postMessage(
      serialize({
        cmd,
        callback,
        error,
        payload: isBinary(payload) ? Array.from(Array.isArray(payload) ? payload : bytesOf(payload)) : payload,
        options: { ...(options || {}), customProtocolIpcBlocked: true },
        '@KEY_FIELD@': invokeKey,
      }),
    );
  }

  function sendByScheme(message) {
    const { cmd, callback, error, payload, options } = message;
    const binary = isBinary(payload);
    const body = binary
      ? Array.isArray(payload) ? new Uint8Array(payload) : payload
      : serialize(payload === undefined ? {} : payload);
    const headers = {
      ...((options && options.headers) || {}),
      'Content-Type': binary ? 'application/octet-stream' : 'application/json',
      '@CALLBACK_HEADER@': String(callback),
      '@ERROR_HEADER@': String(error),
      '@KEY_HEADER@': invokeKey,
    };
    fetch('ipc://localhost/' + encodeURIComponent(cmd), { method: 'POST', body, headers }).then(
      (response) => {
        const id = response.headers.get('@RESPONSE_HEADER@') === 'ok' ? callback : error;
        return readAnswer(response).then((data) => bridge.runCallback(id, data));
      },
      (failure) => {
        console.warn(
          '[@CONSOLE_NAME@] the ipc scheme failed, falling back to the message handler for this page',
          failure,
        );
        customProtocol = false;
        sendByMessage(message);
      },
    );
  }

  Object.defineProperty(bridge, 'postMessage', {
    value: (message) => (customProtocol ? sendByScheme : sendByMessage)(message),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
