// Path separators of this platform, for the page's path helpers.
window['@BRIDGE@'].plugins.path = { sep: '/', delimiter: ':' };
