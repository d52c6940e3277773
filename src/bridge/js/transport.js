// Sends one call to the shell: first over the "ipc" scheme; once that fails at
// the network level (the scheme is blocked, a content policy refuses it), over
// the script message handler for the rest of this page's life.
//
// The invoke key must never reach page code. Page scripts run after this one
// and may replace any global, constructor or prototype member, so everything
// the sending path uses is taken here, before they run, and called through
// the captured Reflect.apply. The objects that hold the key have no prototype
// (nothing is looked up through Object.prototype on them) and are handed only
// to the captured fetch; in a posted message, the key is appended to the
// serialised page data by concatenating strings.
//
// Requests on the scheme leave the page only through the shell's gate, which
// this script alone holds: it opens it with the key for the one request it
// sends, so a page's own fetch to the scheme is stopped before its body
// leaves the page. Nothing the page can hook runs while the gate is open.
(function () {
  'use strict';
  const invokeKey = @INVOKE_KEY@;
  const osName = @OS_NAME@;  // for page code that asks
  const bridge = window['@BRIDGE@'];
  Object.defineProperty(bridge, 'osName', { value: osName, enumerable: false });

  const apply = Reflect.apply;
  const fetch = window.fetch;
  // Absent when the shell runs without its web-process part.
  const gate = window['@SCHEME_GATE@'];
  if (gate) delete window['@SCHEME_GATE@'];
  const stringify = JSON.stringify;
  const post = window.ipc.postMessage;
  const then = Promise.prototype.then;
  const slice = String.prototype.slice;
  const indexOf = String.prototype.indexOf;
  const encode = encodeURIComponent;
  const toText = String;
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const arrayFrom = Array.from;
  const fromEntries = Object.fromEntries;
  const keysOf = Object.keys;
  const ArrayBufferType = ArrayBuffer;
  const Uint8ArrayType = Uint8Array;
  const MapType = Map;
  const responseHeaders = Object.getOwnPropertyDescriptor(Response.prototype, 'headers').get;
  const headerValue = Headers.prototype.get;
  const readJson = Response.prototype.json;
  const readText = Response.prototype.text;
  const readBytes = Response.prototype.arrayBuffer;
  // Closes the message text: the key's member, then the object's end.
  const keyMember = ',' + stringify('@KEY_FIELD@') + ':' + stringify(invokeKey) + '}';

  let customProtocol = true;

  const isBinary = (payload) =>
    payload instanceof ArrayBufferType || isView(payload) || isArray(payload);

  const bytesOf = (value) =>
    value instanceof ArrayBufferType
      ? new Uint8ArrayType(value)
      : new Uint8ArrayType(value.buffer, value.byteOffset, value.byteLength);

  // Maps become objects, byte buffers arrays of numbers, and an object may
  // give its own form through the serialisation hook.
  const replacer = (key, value) => {
    if (value instanceof MapType) return fromEntries(value);
    if (value instanceof ArrayBufferType || value instanceof Uint8ArrayType) return arrayFrom(bytesOf(value));
    if (value && typeof value['@SERIALIZE_HOOK@'] === 'function') return value['@SERIALIZE_HOOK@']();
    return value;
  };

  // The replacer costs a call per value, which dominates for large payloads:
  // only pay for it when something in the payload needs it.
  const needsReplacer = (value, depth = 0) => {
    if (value === null || typeof value !== 'object') return false;
    if (depth > 64 || value instanceof MapType || value instanceof ArrayBufferType || isView(value)) return true;
    if (typeof value['@SERIALIZE_HOOK@'] === 'function' || typeof value.toJSON === 'function') return true;
    for (const key in value) if (needsReplacer(value[key], depth + 1)) return true;
    return false;
  };
  const serialize = (value) => stringify(value, needsReplacer(value) ? replacer : undefined);

  const readAnswer = (response) => {
    const type = apply(headerValue, apply(responseHeaders, response, []), ['Content-Type']) || '';
    const comma = apply(indexOf, type, [',']);
    const kind = comma === -1 ? type : apply(slice, type, [0, comma]);
    if (kind === 'application/json') return apply(readJson, response, []);
    if (kind === 'text/plain') return apply(readText, response, []);
    return apply(readBytes, response, []);
  };

  function sendByMessage(message) {
    const { cmd, callback, error, payload, options } = message;
    // Page data only: the page's hooks may see this object and its text.
    const text = serialize({
      __proto__: null,
      cmd,
      callback,
      error,
      payload: isBinary(payload) ? arrayFrom(isArray(payload) ? payload : bytesOf(payload)) : payload,
      options: { __proto__: null, ...(options || {}), customProtocolIpcBlocked: true },
    });
    // The text is an object's ("options" is always there): its closing brace
    // gives way to the key's member.
    apply(post, undefined, [apply(slice, text, [0, -1]) + keyMember]);
  }

  // Sends through the gate. Everything the engine reads from the request is
  // a plain value by now: no page getter or conversion can run while it is open.
  const fetchThroughGate = (url, init) => {
    if (!gate) return apply(fetch, window, [url, init]);
    apply(gate, undefined, [invokeKey]);
    try {
      return apply(fetch, window, [url, init]);
    } finally {
      apply(gate, undefined, ['']);
    }
  };

  function sendByScheme(message) {
    const { cmd, callback, error, payload, options } = message;
    const binary = isBinary(payload);
    const body = binary
      ? isArray(payload) ? new Uint8ArrayType(payload) : payload
      : serialize(payload === undefined ? {} : payload);
    const headers = { __proto__: null };
    const extra = (options && options.headers) || {};
    // Text now, so that converting a page's value runs no page code later.
    for (const name of keysOf(extra)) headers[name] = toText(extra[name]);
    headers['Content-Type'] = binary ? 'application/octet-stream' : 'application/json';
    headers['@CALLBACK_HEADER@'] = toText(callback);
    headers['@ERROR_HEADER@'] = toText(error);
    headers['@KEY_HEADER@'] = invokeKey;
    const url = 'ipc://localhost/' + encode(cmd);
    const init = { __proto__: null, method: 'POST', body, headers };
    const sent = fetchThroughGate(url, init);
    apply(then, sent, [
      (response) => {
        const kind = apply(headerValue, apply(responseHeaders, response, []), ['@RESPONSE_HEADER@']);
        const id = kind === 'ok' ? callback : error;
        return apply(then, readAnswer(response), [(data) => bridge.runCallback(id, data)]);
      },
      (failure) => {
        console.warn(
          '[@CONSOLE_NAME@] the ipc scheme failed, falling back to the message handler for this page',
          failure,
        );
        customProtocol = false;
        sendByMessage(message);
      },
    ]);
  }

  Object.defineProperty(bridge, 'postMessage', {
    value: (message) => (customProtocol ? sendByScheme : sendByMessage)(message),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
