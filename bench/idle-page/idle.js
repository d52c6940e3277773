'use strict';
// What a note application does while nobody looks at it: a clock that touches
// the DOM four times a second and a sync request every five seconds.
(function () {
  const clock = document.getElementById('clock');
  const saved = document.getElementById('saved');
  let ticks = 0;
  setInterval(() => {
    ticks += 1;
    clock.textContent = `tick ${ticks} at ${new Date().toLocaleTimeString('en')}`;
  }, 250);
  setInterval(() => {
    fetch('sync.json', { cache: 'no-store' })
      .then((answer) => answer.json())
      .then((body) => { saved.textContent = `${body.state} at ${new Date().toLocaleTimeString('en')}`; })
      .catch(() => { saved.textContent = 'offline'; });
  }, 5000);
  window.addEventListener('load', () => {
    const body = JSON.stringify({ href: location.href });
    const sent = navigator.sendBeacon && navigator.sendBeacon('/loaded', body);
    if (!sent) fetch('/loaded', { method: 'POST', body, keepalive: true }).catch(() => {});
  });
}());
