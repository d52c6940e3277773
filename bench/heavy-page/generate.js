#!/usr/bin/env node
// Writes the heavy page of bench/startup and bench/idle into a folder:
// index.html and sync.json as they are, and app.js, generated here.
//   node bench/heavy-page/generate.js OUT_DIR
//
// app.js stands for a large single-page application: a store, a small view
// layer, and several hundred feature modules (classes, reducers, selectors,
// formatters, validators) that all register and run at start, then 1,000
// notes rendered into a list. It is real code, not a data blob, so the engine
// has to parse and compile all of it. The output is the same on every run
// (a seeded generator, no clock), so runs and subjects load the same bytes.
'use strict';

const fs = require('fs');
const path = require('path');

const MIN_BYTES = 2 * 1024 * 1024;
const NOTES = 1000;

const out = process.argv[2];
if (!out) {
  process.stderr.write('usage: generate.js OUT_DIR\n');
  process.exit(2);
}

// mulberry32: small, fast and the same everywhere.
function generator(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const random = generator(0x5eed2026);
const int = (lo, hi) => lo + Math.floor(random() * (hi - lo + 1));
const pick = (list) => list[Math.floor(random() * list.length)];

const WORDS = ['archive', 'ledger', 'margin', 'draft', 'outline', 'folio', 'index', 'quote',
  'sketch', 'thread', 'digest', 'review', 'letter', 'journal', 'agenda', 'summary', 'clip',
  'bookmark', 'reminder', 'chapter', 'citation', 'glossary', 'timeline', 'snippet', 'memo',
  'canvas', 'notebook', 'stack', 'shelf', 'pin', 'label', 'filter', 'search', 'history',
  'backlink', 'outline', 'checklist', 'calendar', 'reading', 'inbox', 'template', 'sync'];
const VERBS = ['collect', 'rank', 'trim', 'merge', 'split', 'count', 'tag', 'weigh', 'sort',
  'group', 'mark', 'fold', 'scan', 'match', 'score', 'clean'];

const capital = (word) => word[0].toUpperCase() + word.slice(1);

// The hand-written part: store, view layer, registry, boot.
const CORE = String.raw`
const core = (() => {
  function createStore(reducer, initial) {
    let state = initial;
    const listeners = new Set();
    return {
      getState: () => state,
      dispatch(action) {
        state = reducer(state, action);
        for (const listener of listeners) listener(state, action);
        return action;
      },
      subscribe(listener) {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    };
  }

  function combine(reducers) {
    const keys = Object.keys(reducers);
    return (state = {}, action) => {
      let changed = false;
      const next = {};
      for (const key of keys) {
        next[key] = reducers[key](state[key], action);
        changed = changed || next[key] !== state[key];
      }
      return changed ? next : state;
    };
  }

  function h(tag, props, ...children) {
    return { tag, props: props || {}, children: children.flat() };
  }

  function mount(node) {
    if (node === null || node === undefined || node === false) return document.createTextNode('');
    if (typeof node !== 'object') return document.createTextNode(String(node));
    if (typeof node.tag === 'function') return new node.tag(node.props).mountInto();
    const element = document.createElement(node.tag);
    for (const [key, value] of Object.entries(node.props)) {
      if (key === 'class') element.className = value;
      else if (key === 'dataset') Object.assign(element.dataset, value);
      else if (key.startsWith('on')) element.addEventListener(key.slice(2).toLowerCase(), value);
      else element.setAttribute(key, value);
    }
    for (const child of node.children) element.append(mount(child));
    return element;
  }

  class Component {
    constructor(props) { this.props = props; this.element = null; }
    render() { return null; }
    mountInto() { this.element = mount(this.render()); return this.element; }
    update(props) {
      this.props = props;
      const next = mount(this.render());
      this.element.replaceWith(next);
      this.element = next;
    }
  }

  class Model {
    constructor(store, name) { this.store = store; this.name = name; }
    get state() { return this.store.getState()[this.name]; }
    dispatch(type, payload) { return this.store.dispatch({ type: this.name + '/' + type, payload }); }
  }

  const modules = new Map();
  function register(name, parts) { modules.set(name, parts); }

  // The page's own generator is the generator's source.
  ${generator.toString().replace(/^function generator/, 'function seeded')}

  return { createStore, combine, h, mount, Component, Model, register, modules, seeded };
})();
`;

// One feature module; the variants keep the code from being one shape repeated.
function featureModule(index) {
  const word = pick(WORDS);
  const verb = pick(VERBS);
  const name = `${word}${index}`;
  const Name = capital(word) + index;
  const limit = int(3, 97);
  const weight = (int(10, 90) / 10).toFixed(1);
  const modulo = int(2, 23);
  const offset = int(0, modulo - 1);
  const keys = Array.from({ length: int(3, 6) }, () => pick(WORDS));
  const lines = [];
  lines.push(`// ${Name}: ${verb} notes by ${word}`);
  lines.push(`core.register('${name}', (() => {`);
  lines.push(`  const LIMIT = ${limit};`);
  lines.push(`  const WEIGHT = ${weight};`);
  lines.push(`  const KEYS = [${keys.map((k) => `'${k}'`).join(', ')}];`);

  switch (index % 4) {
    case 0:
      lines.push(`  function normalise(text) {`,
        `    let result = '';`,
        `    for (let i = 0; i < text.length && result.length < LIMIT; i++) {`,
        `      const code = text.charCodeAt(i);`,
        `      if (code === 32 && result.endsWith(' ')) continue;`,
        `      result += code >= 65 && code <= 90 ? String.fromCharCode(code + 32) : text[i];`,
        `    }`,
        `    return result.trim();`,
        `  }`);
      break;
    case 1:
      lines.push(`  function normalise(text) {`,
        `    const words = text.split(/\\s+/).filter((w) => w.length > ${int(1, 3)});`,
        `    return words.slice(0, ${int(4, 12)}).map((w) => w.toLowerCase()).join(' ').slice(0, LIMIT);`,
        `  }`);
      break;
    case 2:
      lines.push(`  const seen = new Map();`,
        `  function normalise(text) {`,
        `    if (seen.has(text)) return seen.get(text);`,
        `    const value = text.replace(/[^a-z0-9 ]/gi, '').toLowerCase().slice(0, LIMIT);`,
        `    seen.set(text, value);`,
        `    return value;`,
        `  }`);
      break;
    default:
      lines.push(`  function normalise(text) {`,
        `    const parts = [];`,
        `    let word = '';`,
        `    for (const ch of text) {`,
        `      if (ch === ' ' || ch === ',' || ch === '.') { if (word) parts.push(word); word = ''; }`,
        `      else word += ch.toLowerCase();`,
        `    }`,
        `    if (word) parts.push(word);`,
        `    return parts.reverse().slice(0, ${int(3, 9)}).join('-').slice(0, LIMIT);`,
        `  }`);
  }

  switch (index % 3) {
    case 0:
      lines.push(`  function score(note) {`,
        `    let total = note.id % ${modulo} === ${offset} ? WEIGHT : 0;`,
        `    for (const key of KEYS) if (note.tags.includes(key)) total += key.length * WEIGHT;`,
        `    return Math.round(total * 100) / 100;`,
        `  }`);
      break;
    case 1:
      lines.push(`  function score(note) {`,
        `    const age = (note.edited % 86400000) / 3600000;`,
        `    const bonus = note.pinned ? ${int(2, 9)} : 1;`,
        `    return Math.max(0, (LIMIT - age) * bonus / WEIGHT);`,
        `  }`);
      break;
    default:
      lines.push(`  function score(note) {`,
        `    let hash = ${int(1, 9999)};`,
        `    for (let i = 0; i < note.title.length; i++) hash = (hash * 31 + note.title.charCodeAt(i)) | 0;`,
        `    return (hash >>> 0) % LIMIT + (note.words > ${int(50, 400)} ? WEIGHT : 0);`,
        `  }`);
  }

  lines.push(`  function validate(note) {`,
    `    const problems = [];`,
    `    if (!note.title) problems.push('${word}: no title');`,
    `    if (note.title.length > ${int(40, 120)}) problems.push('${word}: title too long');`,
    `    if (note.words < ${int(0, 20)}) problems.push('${word}: too short');`,
    `    if (note.tags.length > ${int(4, 9)}) problems.push('${word}: too many tags');`,
    `    return problems;`,
    `  }`);

  const formats = [
    `\`\${note.folder} · \${note.words} words\``,
    `\`${capital(verb)} \${note.tags.slice(0, ${int(1, 3)}).join(', ') || 'untagged'}\``,
    `\`#\${note.id} \${normalise(note.title).slice(0, ${int(8, 24)})}\``,
    `\`\${Math.round(score(note))} pts · \${note.folder}\``,
  ];
  lines.push(`  function format(note) {`, `    return ${pick(formats)};`, `  }`);

  lines.push(`  const initial = { count: 0, marked: [], last: null, total: 0 };`,
    `  function reducer(state = initial, action) {`,
    `    switch (action.type) {`,
    `      case 'notes/load': {`,
    `        let total = 0;`,
    `        const marked = [];`,
    `        for (const note of action.notes) {`,
    `          if (note.id % ${modulo} !== ${offset}) continue;`,
    `          total += score(note);`,
    `          if (marked.length < LIMIT) marked.push(note.id);`,
    `        }`,
    `        return { ...state, count: marked.length, marked, total };`,
    `      }`,
    `      case '${name}/${verb}':`,
    `        return { ...state, last: action.payload, count: state.count + 1 };`,
    `      case '${name}/reset':`,
    `        return initial;`,
    `      default:`,
    `        return state;`,
    `    }`,
    `  }`);

  lines.push(`  class ${Name}Model extends core.Model {`,
    `    constructor(store) {`,
    `      super(store, '${name}');`,
    `      this.cache = new Map();`,
    `    }`,
    `    ${verb}(note) {`,
    `      const key = note.id;`,
    `      if (!this.cache.has(key)) this.cache.set(key, { text: format(note), score: score(note) });`,
    `      return this.cache.get(key);`,
    `    }`,
    `    summary() {`,
    `      const state = this.state;`,
    `      return state.count ? \`${word} \${state.count} (\${state.total.toFixed(1)})\` : '';`,
    `    }`,
    `  }`);

  lines.push(`  class ${Name}Badge extends core.Component {`,
    `    render() {`,
    `      const { note } = this.props;`,
    `      const value = score(note);`,
    `      return core.h('span', { class: value > LIMIT / 2 ? 'badge high' : 'badge', title: format(note) },`,
    `        '${word}');`,
    `    }`,
    `  }`);

  lines.push(`  return { reducer, Model: ${Name}Model, Badge: ${Name}Badge, normalise, score, validate, format, verb: '${verb}' };`,
    `})());`,
    '');
  return lines.join('\n');
}

// Boot: the store over every module, 1,000 notes, the list rendered, and the
// idle behaviour of bench/idle's page (a 250 ms clock, a sync every 5 s).
const BOOT = String.raw`
const FOLDERS = ['Drafts', 'Research', 'Letters', 'Archive', 'Reading', 'Work', 'Home'];
const TAGS = ['essay', 'reading', 'todo', 'ideas', 'draft', 'quote', 'travel', 'garden', 'review'];
const TITLES = ['Reading list', 'Letter to M.', 'Essay outline', 'Meeting notes', 'Grocery run',
  'Travel plans', 'Quotes', 'Book review draft', 'Ideas for the garden', 'Weekly review',
  'Interview questions', 'Recipe: lentil soup'];
const LOREM = 'The quick brown fox jumps over the lazy dog while the writer searches for a ' +
  'better verb and finds, at last, a shorter sentence that carries one idea.';

function makeNotes(count) {
  const random = core.seeded(1000);
  const base = Date.UTC(2026, 0, 1);
  const notes = [];
  for (let id = 1; id <= count; id++) {
    const tags = TAGS.filter(() => random() < 0.25);
    notes.push({
      id,
      title: TITLES[id % TITLES.length] + ' ' + id,
      text: LOREM.slice(0, 40 + Math.floor(random() * 90)),
      folder: FOLDERS[Math.floor(random() * FOLDERS.length)],
      tags,
      words: Math.floor(random() * 900),
      pinned: random() < 0.05,
      edited: base - Math.floor(random() * 90 * 86400000),
    });
  }
  return notes;
}

function notesReducer(state = { items: [], selected: null }, action) {
  switch (action.type) {
    case 'notes/load': return { ...state, items: action.notes };
    case 'notes/select': return { ...state, selected: action.id };
    default: return state;
  }
}

class NoteItem extends core.Component {
  render() {
    const { note, feature } = this.props;
    const line = feature.model[feature.parts.verb](note);
    return core.h('li', { dataset: { id: String(note.id) } },
      core.h('strong', null, note.title),
      core.h('span', null, note.text),
      core.h('small', null, line.text, ' ', core.h(feature.parts.Badge, { note })));
  }
}

class NoteList extends core.Component {
  render() {
    const { notes, features } = this.props;
    return core.h('ol', { id: 'notes' },
      notes.map((note, i) => core.h(NoteItem, { note, feature: features[i % features.length] })));
  }
}

class Sidebar extends core.Component {
  render() {
    const { notes, summaries } = this.props;
    const folders = new Map();
    for (const note of notes) folders.set(note.folder, (folders.get(note.folder) || 0) + 1);
    return core.h('nav', { class: 'side' },
      core.h('h2', null, 'Folders'),
      core.h('ul', null, core.h('li', { class: 'active' }, 'All notes ',
        core.h('span', { class: 'count', id: 'count-all' }, String(notes.length))),
        [...folders].map(([name, count]) => core.h('li', null, name + ' ',
          core.h('span', { class: 'count' }, String(count))))),
      core.h('h2', null, 'Features'),
      core.h('ul', { class: 'tags' }, summaries.slice(0, 12).map((s) => core.h('li', null, s))));
  }
}

function boot() {
  const reducers = { notes: notesReducer };
  for (const [name, parts] of core.modules) reducers[name] = parts.reducer;
  const store = core.createStore(core.combine(reducers), {});
  store.dispatch({ type: '@init' });
  const features = [];
  for (const [name, parts] of core.modules) features.push({ name, parts, model: new parts.Model(store) });
  const notes = makeNotes(NOTE_COUNT);
  store.dispatch({ type: 'notes/load', notes });

  let problems = 0;
  for (let i = 0; i < features.length; i++) {
    const { parts } = features[i];
    const note = notes[(i * 7) % notes.length];
    problems += parts.validate(note).length;
    parts.normalise(note.text);
  }
  const summaries = features.map((f) => f.model.summary()).filter(Boolean);

  const list = document.getElementById('list');
  list.append(new NoteList({ notes, features }).mountInto());
  document.getElementById('side').replaceWith(new Sidebar({ notes, summaries }).mountInto());
  document.getElementById('status').textContent =
    notes.length + ' notes, ' + features.length + ' features, ' + problems + ' warnings';

  list.addEventListener('click', (event) => {
    const item = event.target.closest('li');
    if (item) store.dispatch({ type: 'notes/select', id: Number(item.dataset.id) });
  });
}

boot();

const clock = document.getElementById('clock');
const saved = document.getElementById('saved');
let ticks = 0;
setInterval(() => {
  ticks += 1;
  clock.textContent = 'tick ' + ticks + ' at ' + new Date().toLocaleTimeString('en');
}, 250);
setInterval(() => {
  fetch('sync.json', { cache: 'no-store' })
    .then((answer) => answer.json())
    .then((body) => { saved.textContent = body.state + ' at ' + new Date().toLocaleTimeString('en'); })
    .catch(() => { saved.textContent = 'offline'; });
}, 5000);

// The list is in the document before the load event, so the report means "rendered".
window.addEventListener('load', () => {
  const body = JSON.stringify({ href: location.href, notes: document.querySelectorAll('#notes > li').length });
  const sent = navigator.sendBeacon && navigator.sendBeacon('/loaded', body);
  if (!sent) fetch('/loaded', { method: 'POST', body, keepalive: true }).catch(() => {});
});
`;

const parts = ["'use strict';", '// Generated by bench/heavy-page/generate.js.', '(() => {', CORE,
  `const NOTE_COUNT = ${NOTES};`];
let size = parts.join('\n').length + BOOT.length;
let index = 0;
while (size < MIN_BYTES * 1.1) {
  const text = featureModule(index++);
  parts.push(text);
  size += text.length + 1;
}
parts.push(BOOT, '})();', '');
const script = parts.join('\n');

fs.mkdirSync(out, { recursive: true });
fs.writeFileSync(path.join(out, 'app.js'), script);
for (const file of ['index.html', 'sync.json']) fs.copyFileSync(path.join(__dirname, file), path.join(out, file));
process.stdout.write(`${index} modules, ${Buffer.byteLength(script)} bytes of script\n`);
