// Drag regions: a press inside an element marked with the drag-region
// attribute moves the window, a double press toggles maximisation.
(function () {
  const attribute = '@DRAG_ATTRIBUTE@';
  const clickableTags = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
  const clickableRoles = new Set(['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option']);

  const isClickable = (element) =>
    clickableTags.has(element.tagName) ||
    (element.hasAttribute('contenteditable') && element.getAttribute('contenteditable') !== 'false') ||
    (element.hasAttribute('tabindex') && element.getAttribute('tabindex') !== '-1') ||
    clickableRoles.has(element.getAttribute('role'));

  function inDragRegion(event) {
    const path = event.composedPath();
    for (let i = 0; i < path.length; i++) {
      const element = path[i];
      if (!(element instanceof Element)) continue;
      if (element.hasAttribute(attribute)) {
        const value = element.getAttribute(attribute);
        if (value === 'false') return false;
        if (value === 'deep') return true;
        if (value === '' || value === 'true') return i === 0;  // only direct presses
      } else if (isClickable(element)) {
        return false;
      }
    }
    return false;
  }

  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2) || !inDragRegion(event)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    const bridge = window['@BRIDGE@'];
    bridge.invoke(event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging');
  });
})();
