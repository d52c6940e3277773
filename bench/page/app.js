'use strict';
// A little of what a real page does at start: build a list, wire events,
// format dates; then report the load event to the bench server.
(function () {
  const subjects = ['Reading list', 'Letter to M.', 'Essay outline', 'Meeting notes',
    'Grocery run', 'Travel plans', 'Quotes', 'Book review draft', 'Ideas for the garden',
    'Weekly review', 'Interview questions', 'Recipe: lentil soup'];
  const lorem = 'The quick brown fox jumps over the lazy dog while the writer ' +
    'searches for a better verb and finds, at last, a shorter sentence.';
  const notes = subjects.map((title, i) => ({
    id: i + 1, title, text: lorem.slice(0, 60 + (i * 7) % 60),
    edited: new Date(Date.now() - i * 36e5 * 7),
  }));

  const list = document.getElementById('notes');
  const fragment = document.createDocumentFragment();
  for (const note of notes) {
    const item = document.createElement('li');
    item.dataset.id = String(note.id);
    const title = document.createElement('strong');
    title.textContent = note.title;
    const text = document.createElement('span');
    text.textContent = note.text;
    item.append(title, text);
    fragment.append(item);
  }
  list.append(fragment);
  document.getElementById('count-all').textContent = String(notes.length);

  const format = new Intl.DateTimeFormat('en', { dateStyle: 'medium', timeStyle: 'short' });
  document.getElementById('edited').textContent = format.format(new Date());
  const body = document.getElementById('body');
  const countWords = () => {
    document.getElementById('words').textContent =
      String(body.innerText.split(/\s+/).filter(Boolean).length);
  };
  body.addEventListener('input', countWords);
  countWords();

  list.addEventListener('click', (event) => {
    const item = event.target.closest('li');
    if (!item) return;
    const note = notes.find((n) => String(n.id) === item.dataset.id);
    document.getElementById('title').textContent = note.title;
    document.getElementById('status').textContent = 'Opened ' + note.title;
  });
  document.getElementById('new-note').addEventListener('click', () => {
    document.getElementById('status').textContent = 'New note';
  });
})();

window.addEventListener('load', () => {
  const body = JSON.stringify({ href: location.href, sinceNavigation: performance.now() });
  const sent = navigator.sendBeacon && navigator.sendBeacon('/loaded', body);
  if (!sent) fetch('/loaded', { method: 'POST', body, keepalive: true }).catch(() => {});
});
