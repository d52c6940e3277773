'use strict';
// Times shell calls through the page bridge against plain fetch() POSTs of the
// same bodies to the loopback page server, in one page and one run, and
// posts every per-call time to /results as "sample <series> <ms>" lines.
(function () {
  const MiB = 1024 * 1024;
  const WARM_SMALL = 50;
  const WARM_LARGE = 5;
  const state = document.getElementById('state');

  const report = (text) =>
    fetch('/results', { method: 'POST', body: text, headers: { 'Content-Type': 'text/plain' } });

  // Text that looks like text, so nothing in the path can shortcut a run of
  // one repeated byte; plain ASCII, so JSON needs no escapes.
  function textOf(length) {
    const sentence = 'The quick brown fox jumps over the lazy dog, then writes it all down. ';
    return sentence.repeat(Math.ceil(length / sentence.length)).slice(0, length);
  }

  async function timed(series, count, warm, call) {
    for (let i = 0; i < warm; i++) await call();
    const times = new Float64Array(count);
    for (let i = 0; i < count; i++) {
      const start = performance.now();
      await call();
      times[i] = performance.now() - start;
    }
    state.textContent = series + ' done';
    return [series, times];
  }

  // The smallest step performance.now() takes here: per-call times are only
  // as fine as this.
  function timerStep() {
    let step = Infinity;
    for (let round = 0; round < 20; round++) {
      const first = performance.now();
      let next = first;
      while (next === first) next = performance.now();
      step = Math.min(step, next - first);
    }
    return step;
  }

  async function run() {
    const bridge = window.__QUILL_BRIDGE__;
    if (!bridge || typeof bridge.invoke !== 'function') throw new Error('no page bridge in this page');
    const config = await (await fetch('/config')).json();
    const version = await bridge.invoke('plugin:app|version');

    const emptyBody = '{}';
    const largePayload = textOf(MiB);
    const largeBody = JSON.stringify({ event: 'bench', payload: largePayload });
    const json = { 'Content-Type': 'application/json' };
    // The baseline reads its answer as the bridge does, so both include the
    // answer's body.
    const post = (body) => fetch('/echo', { method: 'POST', body, headers: json }).then((r) => r.json());

    const results = [];
    results.push(await timed('invoke-small', config.small, WARM_SMALL, () => bridge.invoke('plugin:app|version')));
    results.push(await timed('fetch-small', config.small, WARM_SMALL, () => post(emptyBody)));
    results.push(
      await timed('emit-1mib', config.large, WARM_LARGE, () =>
        bridge.invoke('plugin:event|emit', { event: 'bench', payload: largePayload }),
      ),
    );
    results.push(await timed('fetch-1mib', config.large, WARM_LARGE, () => post(largeBody)));

    if (config.detail) {
      // Where a large call's time goes: the emit command with nothing to
      // carry, the same command at growing sizes, and the page-side
      // serialisation alone (the bridge serialises with a replacer function).
      const replacer = (key, value) => value;
      results.push(
        await timed('emit-empty', config.small, WARM_SMALL, () =>
          bridge.invoke('plugin:event|emit', { event: 'bench', payload: null }),
        ),
      );
      for (const kib of [16, 64, 256, 512, 2048]) {
        const payload = textOf(kib * 1024);
        const body = JSON.stringify({ event: 'bench', payload });
        const calls = kib > 1024 ? Math.min(config.large, 50) : config.large;
        results.push(
          await timed('emit-' + kib + 'kib', calls, WARM_LARGE, () =>
            bridge.invoke('plugin:event|emit', { event: 'bench', payload }),
          ),
        );
        results.push(await timed('fetch-' + kib + 'kib', calls, WARM_LARGE, () => post(body)));
      }
      results.push(
        await timed('stringify-1mib', config.large, WARM_LARGE, async () => {
          JSON.stringify({ event: 'bench', payload: largePayload }, replacer);
        }),
      );
      results.push(
        await timed('fetch-1mib-stringify', config.large, WARM_LARGE, () =>
          post(JSON.stringify({ event: 'bench', payload: largePayload })),
        ),
      );
    }

    const lines = [
      'info version ' + JSON.stringify(version),
      'info timer-step-ms ' + timerStep(),
      'info cross-origin-isolated ' + self.crossOriginIsolated,
      'info large-body-bytes ' + largeBody.length,
      'info user-agent ' + navigator.userAgent,
    ];
    for (const [series, times] of results) for (const ms of times) lines.push('sample ' + series + ' ' + ms);
    lines.push('done');
    await report(lines.join('\n') + '\n');
    state.textContent = 'reported';
  }

  const fail = (error) => {
    state.textContent = 'failed: ' + error;
    report('error ' + String((error && error.message) || error)).catch(() => {});
  };
  window.addEventListener('error', (event) => fail(event.message));
  window.addEventListener('unhandledrejection', (event) => fail(event.reason));
  // After load, so page start-up work does not land in the first timings.
  window.addEventListener('load', () => setTimeout(() => run().catch(fail), 200));
})();
