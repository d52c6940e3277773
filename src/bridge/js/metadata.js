// Which window and web view this page lives in.
Object.defineProperty(window['@BRIDGE@'], 'metadata', {
  value: {
    currentWindow: { label: @WINDOW_LABEL@ },
    currentWebview: { label: @WEBVIEW_LABEL@ },
  },
  enumerable: false,
  writable: false,
  configurable: false,
});
