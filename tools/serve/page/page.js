'use strict';
// The page of varlo serve: the campaign's timeline, and trace panels for a window of one
// file or one station, each view asking the server (docs/serve.md) for the min/max envelope
// at the panels' width, or for the samples themselves once they are wider than pixels.
// Times are BigInt nanoseconds since 1970, exact as the server gives them.
(() => {
  const NS = 1000000000n;
  const token = new URLSearchParams(location.search).get('token') || '';
  const $ = (id) => document.getElementById(id);

  // ---- times -------------------------------------------------------------------------
  function parseIso(text) {
    const m = /^(\d{4})-(\d\d)-(\d\d)[Tt ](\d\d):(\d\d):(\d\d)(?:\.(\d{1,9}))?Z?$/.exec(text || '');
    if (!m) return null;
    const date = new Date(0);
    date.setUTCFullYear(+m[1], +m[2] - 1, +m[3]);
    date.setUTCHours(+m[4], +m[5], +m[6], 0);
    return BigInt(Math.round(date.getTime() / 1000)) * NS + BigInt((m[7] || '').padEnd(9, '0'));
  }
  function floorDiv(a, b) {
    const q = a / b;
    return (a % b !== 0n && (a < 0n) !== (b < 0n)) ? q - 1n : q;
  }
  function isoOf(ns, decimals = 9) {
    const seconds = floorDiv(ns, NS);
    const fraction = ns - seconds * NS;
    const whole = new Date(Number(seconds) * 1000).toISOString().slice(0, 19);
    if (decimals <= 0) return whole + 'Z';
    return whole + '.' + fraction.toString().padStart(9, '0').slice(0, decimals) + 'Z';
  }
  // The fewest decimals that show a length's parts: 3 for milliseconds, 6 for microseconds.
  function decimalsFor(ns) {
    for (let d = 0, unit = NS; d <= 9; d += 3, unit /= 1000n) {
      if (ns >= unit) return d;
    }
    return 9;
  }
  function lengthText(ns) {
    const s = Number(ns) / 1e9;
    if (s >= 86400 * 2) return (s / 86400).toFixed(1) + ' days';
    if (s >= 7200) return (s / 3600).toFixed(1) + ' h';
    if (s >= 120) return (s / 60).toFixed(1) + ' min';
    if (s >= 1) return s.toPrecision(4) + ' s';
    if (s >= 1e-3) return (s * 1e3).toPrecision(4) + ' ms';
    return (s * 1e6).toPrecision(4) + ' µs';
  }

  // ---- questions to the server ---------------------------------------------------------
  async function ask(path, query, signal) {
    const response = await fetch(path + '?' + new URLSearchParams(query),
                                 { headers: { 'X-Varlo-Token': token }, signal });
    let body;
    try {
      body = await response.json();
    } catch (e) {
      body = { error: response.statusText };
    }
    if (!response.ok) throw new Error(body.error || ('HTTP ' + response.status));
    return body;
  }
  function status(text, error = false) {
    const s = $('status');
    s.textContent = text;
    s.classList.toggle('error', error);
  }

  // ---- state ---------------------------------------------------------------------------
  const state = {
    inventory: null,
    fileByName: new Map(),   // name -> the inventory's file
    coverageById: new Map(), // identifier -> the inventory's coverage
    span: null,              // {from, to} of the whole campaign, for the timeline
    view: null,              // {kind: 'file'|'id', key, from, to, channels, spectrogram}
    extent: null,            // {from, to}: the view's file or station, whole
    period: 1000000n,        // of the view's first file, in nanoseconds
    shown: null,             // what the panels show: {kind: 'envelope'|'samples', data, from, to}
    spectrum: null,
    asking: null,            // the AbortController of the questions under way
    drawn: 0,
  };

  // ---- the timeline --------------------------------------------------------------------
  function timeOfFile(f) {
    return f.start_time && f.end_time ? { from: parseIso(f.start_time), to: parseIso(f.end_time) }
                                      : null;
  }
  function percent(t) {
    const { from, to } = state.span;
    return Number(t - from) / Number(to - from) * 100;
  }
  function place(element, from, to) {
    element.style.left = percent(from) + '%';
    element.style.width = Math.max(0, percent(to) - percent(from)) + '%';
  }
  function drawTimeline() {
    const inventory = state.inventory;
    const timeline = $('timeline');
    timeline.textContent = '';
    const rows = new Map();
    const rowFor = (identifier, label) => {
      if (rows.has(identifier)) return rows.get(identifier);
      const row = document.createElement('div');
      row.className = 'row';
      row.dataset.identifier = identifier;
      const name = document.createElement('div');
      name.className = 'label';
      name.textContent = label;
      name.title = 'All of station ' + identifier;
      name.addEventListener('click', () => openStation(identifier));
      const track = document.createElement('div');
      track.className = 'track';
      track.dataset.identifier = identifier;
      row.append(name, track);
      timeline.append(row);
      rows.set(identifier, track);
      return track;
    };
    for (const c of inventory.coverage) {
      const track = rowFor(c.identifier, c.identifier + ' · ' + c.files.length +
                           (c.files.length === 1 ? ' file' : ' files') +
                           (c.gaps.length ? ' · ' + c.gaps.length + (c.gaps.length === 1 ? ' gap' : ' gaps') : '') +
                           (c.overlaps.length ? ' · ' + c.overlaps.length +
                            (c.overlaps.length === 1 ? ' overlap' : ' overlaps') : ''));
      for (const name of c.files) {
        const f = state.fileByName.get(name);
        const t = timeOfFile(f);
        const bar = document.createElement('div');
        bar.className = 'bar';
        bar.dataset.file = name;
        bar.title = name + '\n' + f.start_time + ' – ' + f.end_time + '\n' + f.channel_count +
                    ' channels, ' + f.sample_rate + ' Hz';
        place(bar, t.from, t.to);
        track.append(bar);
      }
      for (const g of c.gaps) {
        const mark = document.createElement('div');
        mark.className = 'gap';
        mark.title = 'gap of ' + g.seconds + ' s';
        place(mark, parseIso(g.start), parseIso(g.end));
        track.append(mark);
      }
      for (const o of c.overlaps) {
        const mark = document.createElement('div');
        mark.className = 'overlap';
        mark.title = 'overlap of ' + o.seconds + ' s';
        place(mark, parseIso(o.start), parseIso(o.end));
        track.append(mark);
      }
    }
    // Refused files whose header told their station and time, on their station's row.
    for (const f of inventory.files) {
      if (f.accepted || f.identifier === null) continue;
      const t = timeOfFile(f);
      if (!t) continue;
      const track = rowFor(f.identifier, f.identifier + ' · refused files');
      const bar = document.createElement('div');
      bar.className = 'bar refused';
      bar.title = f.file + '\nrefused: ' + f.reason;
      place(bar, t.from, t.to);
      track.append(bar);
    }
    drawTimelineAxis();
    drawMarker();
  }
  function drawTimelineAxis() {
    const axis = $('timeline-axis');
    axis.textContent = '';
    const { from, to } = state.span;
    for (let i = 0; i <= 4; ++i) {
      const t = from + (to - from) * BigInt(i) / 4n;
      const label = document.createElement('span');
      label.style.left = (i * 25) + '%';
      // The ends' labels stay inside the track.
      label.style.transform = i === 0 ? 'none' : i === 4 ? 'translateX(-100%)' : '';
      label.textContent = isoOf(t, 0).replace('T', ' ');
      axis.append(label);
    }
  }
  function drawMarker() {
    for (const old of document.querySelectorAll('.marker')) old.remove();
    const view = state.view;
    if (!view || !state.span) return;
    const identifier = view.kind === 'id' ? view.key : state.fileByName.get(view.key).identifier;
    const track = document.querySelector('.track[data-identifier="' + identifier + '"]');
    if (!track) return;
    const marker = document.createElement('div');
    marker.className = 'marker';
    const from = view.from < state.span.from ? state.span.from : view.from;
    const to = view.to > state.span.to ? state.span.to : view.to;
    if (to > from) {
      place(marker, from, to);
      track.append(marker);
    }
  }
  function listRefused() {
    const refused = state.inventory.files.filter((f) => !f.accepted);
    $('refused-box').hidden = refused.length === 0;
    $('refused-box').open = refused.length > 0 && refused.length <= 20;
    $('refused-title').textContent = refused.length + (refused.length === 1 ? ' file is' : ' files are') +
                                     ' refused';
    const body = $('refused').tBodies[0];
    body.textContent = '';
    for (const f of refused) {
      const row = body.insertRow();
      row.insertCell().textContent = f.file;
      row.insertCell().textContent = f.identifier === null ? '' : f.identifier;
      row.insertCell().textContent = f.reason;
    }
  }
  // A drag along a station's track opens that stretch; a click on a file opens the file.
  function watchTimeline() {
    const timeline = $('timeline');
    let drag = null;
    timeline.addEventListener('mousedown', (event) => {
      const track = event.target.closest('.track');
      if (!track || event.button !== 0) return;
      const box = track.getBoundingClientRect();
      drag = { track, box, x0: event.clientX, file: event.target.dataset.file, selection: null };
      event.preventDefault();
    });
    window.addEventListener('mousemove', (event) => {
      if (!drag) return;
      if (Math.abs(event.clientX - drag.x0) < 4) return;
      if (!drag.selection) {
        drag.selection = document.createElement('div');
        drag.selection.className = 'selection';
        drag.track.append(drag.selection);
      }
      const a = Math.max(drag.box.left, Math.min(drag.x0, event.clientX));
      const b = Math.min(drag.box.right, Math.max(drag.x0, event.clientX));
      drag.selection.style.left = (a - drag.box.left) + 'px';
      drag.selection.style.width = (b - a) + 'px';
    });
    window.addEventListener('mouseup', (event) => {
      if (!drag) return;
      const { track, box, x0, file, selection } = drag;
      drag = null;
      if (selection) {
        selection.remove();
        const at = (x) => {
          const f = Math.max(0, Math.min(1, (x - box.left) / box.width));
          const { from, to } = state.span;
          return from + BigInt(Math.round(f * 1e6)) * (to - from) / 1000000n;
        };
        const a = at(Math.min(x0, event.clientX));
        const b = at(Math.max(x0, event.clientX));
        if (b > a) openView({ kind: 'id', key: +track.dataset.identifier, from: a, to: b });
      } else if (file) {
        openFile(file);
      }
    });
  }

  // ---- views ---------------------------------------------------------------------------
  function extentOf(view) {
    if (view.kind === 'file') {
      const t = timeOfFile(state.fileByName.get(view.key));
      return t;
    }
    const c = state.coverageById.get(view.key);
    return { from: parseIso(c.first_start), to: parseIso(c.last_end) };
  }
  function periodOf(view) {
    const name = view.kind === 'file' ? view.key : state.coverageById.get(view.key).files[0];
    const rate = state.fileByName.get(name).sample_rate;
    return BigInt(Math.round(1e9 / rate));
  }
  function openFile(name) {
    const t = timeOfFile(state.fileByName.get(name));
    openView({ kind: 'file', key: name, from: t.from, to: t.to });
  }
  function openStation(identifier) {
    const c = state.coverageById.get(identifier);
    if (c) openView({ kind: 'id', key: identifier, from: parseIso(c.first_start), to: parseIso(c.last_end) });
  }
  function openView(view) {
    const known = view.kind === 'file' ? state.fileByName.has(view.key) : state.coverageById.has(view.key);
    if (!known) {
      status('the view names ' + (view.kind === 'file' ? 'no served file ' : 'no station ') + view.key, true);
      return;
    }
    const previous = state.view;
    state.view = {
      channels: previous && previous.kind === view.kind && previous.key === view.key ? previous.channels : '',
      spectrogram: $('spectrogram-on').checked,
      ...view,
    };
    if (state.view.to <= state.view.from) state.view.to = state.view.from + 1000000n;
    state.extent = extentOf(state.view);
    state.period = periodOf(state.view);
    if (!previous || previous.kind !== view.kind || previous.key !== view.key) {
      state.shown = null;
      $('panels').textContent = '';
    }
    $('spectrogram-on').checked = state.view.spectrogram;
    $('view').hidden = false;
    $('view-title').textContent = view.kind === 'file' ? view.key : 'station ' + view.key;
    $('downloads').hidden = true;
    changed();
  }
  function closeView() {
    state.view = null;
    state.shown = null;
    if (state.asking) state.asking.abort();
    $('view').hidden = true;
    $('panels').textContent = '';
    writeHash();
    drawMarker();
  }
  // The view moved: the address bar, the marker, and new answers for the panels.
  let pending = false;
  function changed() {
    writeHash();
    drawMarker();
    drawWindowText();
    redrawShifted();
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      fetchView();
    });
  }
  function panelWidth() {
    return Math.max(16, Math.floor($('panels').clientWidth || 800));
  }
  // Zooms by `factor` around the moment at fraction `at` of the window.
  function zoom(factor, at = 0.5) {
    const v = state.view;
    if (!v) return;
    const span = v.to - v.from;
    const least = 8n * state.period;
    const most = BigInt(state.inventory.limits.max_window_seconds) * NS;
    let next = BigInt(Math.round(Number(span) * factor));
    if (next < least) next = least;
    if (next > most) next = most;
    const anchor = v.from + BigInt(Math.round(Number(span) * at));
    v.from = anchor - BigInt(Math.round(Number(next) * at));
    v.to = v.from + next;
    changed();
  }
  function pan(fraction) {
    const v = state.view;
    if (!v) return;
    const step = BigInt(Math.round(Number(v.to - v.from) * fraction));
    v.from += step;
    v.to += step;
    changed();
  }
  function fit() {
    if (!state.view) return;
    state.view.from = state.extent.from;
    state.view.to = state.extent.to;
    changed();
  }

  // ---- the address bar holds the view --------------------------------------------------
  function writeHash() {
    const v = state.view;
    let hash = '';
    if (v) {
      const p = new URLSearchParams();
      p.set(v.kind, v.key);
      p.set('from', isoOf(v.from));
      p.set('to', isoOf(v.to));
      if (v.channels) p.set('channels', v.channels);
      if (v.spectrogram) p.set('spectrogram', '1');
      hash = '#' + p.toString();
    }
    history.replaceState(null, '', location.pathname + location.search + hash);
  }
  function readHash() {
    const p = new URLSearchParams(location.hash.slice(1));
    const kind = p.has('file') ? 'file' : p.has('id') ? 'id' : null;
    if (!kind) return null;
    const key = kind === 'file' ? p.get('file') : +p.get('id');
    return {
      kind, key,
      from: parseIso(p.get('from')),
      to: parseIso(p.get('to')),
      channels: p.get('channels') || '',
      spectrogram: p.get('spectrogram') === '1',
    };
  }
  function openFromHash() {
    const v = readHash();
    if (!v) return;
    $('spectrogram-on').checked = v.spectrogram;
    const whole = v.kind === 'file' ? (state.fileByName.has(v.key) ? timeOfFile(state.fileByName.get(v.key)) : null)
                                    : (state.coverageById.has(v.key) ? extentOf(v) : null);
    if (whole) {
      if (v.from === null) v.from = whole.from;
      if (v.to === null) v.to = whole.to;
    }
    openView(v);
  }

  // ---- asking for the panels' numbers ----------------------------------------------------
  function source(v) {
    return v.kind === 'file' ? { file: v.key } : { id: String(v.key) };
  }
  async function fetchView() {
    const v = state.view;
    if (!v) return;
    if (state.asking) state.asking.abort();
    const asking = new AbortController();
    state.asking = asking;
    const width = panelWidth();
    const frames = Number((v.to - v.from) / state.period);
    const samples = frames <= width && frames <= state.inventory.limits.max_sample_frames;
    const query = { ...source(v), from: isoOf(v.from), to: isoOf(v.to) };
    if (v.channels) query.channels = v.channels;
    status('asking…');
    try {
      const traces = samples ? ask('/api/samples', query, asking.signal)
                             : ask('/api/envelope', { ...query, width }, asking.signal);
      let spectrum = null;
      if (v.spectrogram) {
        const columns = Math.min(width, state.inventory.limits.max_spectrogram_columns);
        const sq = { ...source(v), from: query.from, to: query.to, width: columns };
        if (v.channels) sq.channel = v.channels.split(',')[0];
        spectrum = ask('/api/spectrogram', sq, asking.signal).catch((e) => {
          if (e.name === 'AbortError') throw e;
          return { error: e.message };
        });
      }
      const data = await traces;
      const spectrumData = spectrum ? await spectrum : null;
      if (asking.signal.aborted) return;
      state.shown = { kind: samples ? 'samples' : 'envelope', data, from: v.from, to: v.to };
      state.spectrum = spectrumData;
      draw();
      status(samples ? data.frames + ' samples' : 'envelope of ' + data.columns + ' columns, ' +
             data.files.length + (data.files.length === 1 ? ' file' : ' files'));
    } catch (e) {
      if (e.name === 'AbortError') return;
      status(e.message, true);
    }
  }

  // ---- drawing -------------------------------------------------------------------------
  function panelHeight(count) {
    const top = $('panels').getBoundingClientRect().top;
    const room = window.innerHeight - top - 90 - (state.view && state.view.spectrogram ? 140 : 0);
    return Math.max(48, Math.min(160, Math.floor(room / Math.max(1, count))));
  }
  function panels(channels) {
    const box = $('panels');
    const want = channels.map((c) => c.column);
    const have = [...box.children].map((p) => p.dataset.column);
    if (want.join() !== have.join()) {
      box.textContent = '';
      for (const c of channels) {
        const panel = document.createElement('div');
        panel.className = 'panel';
        panel.dataset.column = c.column;
        const label = document.createElement('div');
        label.className = 'label';
        const range = document.createElement('div');
        range.className = 'range';
        const canvas = document.createElement('canvas');
        panel.append(canvas, label, range);
        box.append(panel);
      }
    }
    const height = panelHeight(channels.length);
    const width = panelWidth();
    return [...box.children].map((panel, i) => {
      const canvas = panel.querySelector('canvas');
      if (canvas.width !== width) canvas.width = width;
      if (canvas.height !== height) canvas.height = height;
      canvas.style.transform = '';
      const c = channels[i];
      panel.querySelector('.label').textContent =
          (state.view.kind === 'id' ? 'station ' + state.view.key + ' ' : '') + 'ch ' + c.channel +
          ' (' + c.column + ')';
      return { panel, canvas, channel: c };
    });
  }
  function value(v) {
    if (v === null) return null;
    if (v === 'inf') return Infinity;
    if (v === '-inf') return -Infinity;
    return v;
  }
  function scaleOf(values) {
    let lo = Infinity, hi = -Infinity;
    for (const list of values) {
      for (const raw of list) {
        const v = value(raw);
        if (v === null || !isFinite(v)) continue;
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
    }
    if (lo > hi) return { lo: -1, hi: 1 };
    if (lo === hi) return { lo: lo - 1, hi: hi + 1 };
    const pad = (hi - lo) * 0.05;
    return { lo: lo - pad, hi: hi + pad };
  }
  function yOf(scale, height) {
    return (v) => {
      if (v === Infinity) return 0;
      if (v === -Infinity) return height - 1;
      return (scale.hi - v) / (scale.hi - scale.lo) * (height - 1);
    };
  }
  function draw() {
    const shown = state.shown;
    if (!shown || !state.view) return;
    const channels = shown.data.channels;
    const drawn = panels(channels);
    const style = getComputedStyle(document.documentElement);
    const ink = style.getPropertyValue('--trace').trim() || '#1f5fbf';
    for (const { panel, canvas, channel } of drawn) {
      const ctx = canvas.getContext('2d');
      ctx.fillStyle = '#fff';
      ctx.fillRect(0, 0, canvas.width, canvas.height);
      ctx.fillStyle = ink;
      ctx.strokeStyle = ink;
      if (shown.kind === 'envelope') {
        const scale = scaleOf([channel.low, channel.high]);
        const y = yOf(scale, canvas.height);
        const columns = channel.low.length;
        const step = canvas.width / columns;
        for (let c = 0; c < columns; ++c) {
          const lo = value(channel.low[c]), hi = value(channel.high[c]);
          if (lo === null) continue;
          const top = Math.floor(y(hi)), bottom = Math.ceil(y(lo));
          ctx.fillRect(Math.floor(c * step), top, Math.max(1, Math.ceil(step)), Math.max(1, bottom - top + 1));
        }
        rangeText(panel, scale);
      } else {
        const scale = scaleOf([channel.values]);
        const y = yOf(scale, canvas.height);
        const start = parseIso(shown.data.start);
        const span = Number(shown.to - shown.from);
        const period = Number(state.period);
        const x = (i) => (Number(start - shown.from) + i * period) / span * canvas.width;
        const dots = canvas.width / Math.max(1, channel.values.length) > 6;
        ctx.lineWidth = 1.5;
        ctx.beginPath();
        let open = false;
        channel.values.forEach((raw, i) => {
          const v = value(raw);
          if (v === null) {
            open = false;
            return;
          }
          if (open) ctx.lineTo(x(i), y(v)); else ctx.moveTo(x(i), y(v));
          open = true;
        });
        ctx.stroke();
        if (dots) {
          channel.values.forEach((raw, i) => {
            const v = value(raw);
            if (v !== null) ctx.fillRect(x(i) - 2, y(v) - 2, 4, 4);
          });
        }
        rangeText(panel, scale);
      }
    }
    drawSpectrogram();
    drawAxis();
    state.drawn += 1;
    $('panels').dataset.drawn = state.drawn;
  }
  function rangeText(panel, scale) {
    panel.querySelector('.range').textContent = scale.lo.toPrecision(4) + ' … ' + scale.hi.toPrecision(4);
  }
  // While a view is dragged or zoomed, the last answer moves with it until the next comes.
  function redrawShifted() {
    const shown = state.shown;
    const v = state.view;
    if (!shown || !v) return;
    const width = panelWidth();
    const span = Number(shown.to - shown.from);
    const scale = span / Number(v.to - v.from);
    const shift = Number(shown.from - v.from) / Number(v.to - v.from) * width;
    for (const canvas of $('panels').querySelectorAll('canvas')) {
      canvas.style.transformOrigin = '0 0';
      canvas.style.transform = 'translateX(' + shift + 'px) scaleX(' + scale + ')';
    }
  }
  function drawSpectrogram() {
    const panel = $('spectrogram-panel');
    const spectrum = state.spectrum;
    panel.hidden = !state.view.spectrogram;
    if (!state.view.spectrogram) return;
    const canvas = $('spectrogram');
    const label = $('spectrogram-label');
    const width = panelWidth();
    canvas.width = width;
    canvas.height = 128;
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    if (!spectrum || spectrum.error) {
      label.textContent = 'spectrogram: ' + (spectrum ? spectrum.error : '…');
      return;
    }
    const { columns, bins } = spectrum;
    const db = spectrum.decibels;
    let lo = Infinity, hi = -Infinity;
    for (const v of db) {
      if (v === null) continue;
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
    if (lo > hi) { lo = 0; hi = 1; }
    lo = Math.max(lo, hi - 90);
    const image = ctx.createImageData(columns, canvas.height);
    for (let x = 0; x < columns; ++x) {
      for (let row = 0; row < canvas.height; ++row) {
        const b = Math.min(bins - 1, Math.floor((canvas.height - 1 - row) / canvas.height * bins));
        const v = db[x * bins + b];
        const i = 4 * (row * columns + x);
        if (v === null) {
          image.data[i] = image.data[i + 1] = image.data[i + 2] = 255;
        } else {
          const [r, g, bl] = heat(Math.max(0, Math.min(1, (v - lo) / (hi - lo))));
          image.data[i] = r; image.data[i + 1] = g; image.data[i + 2] = bl;
        }
        image.data[i + 3] = 255;
      }
    }
    ctx.putImageData(image, 0, 0);
    if (columns !== width) {
      ctx.imageSmoothingEnabled = false;
      ctx.drawImage(canvas, 0, 0, columns, canvas.height, 0, 0, width, canvas.height);
    }
    const c = spectrum.channel;
    label.textContent = 'spectrogram of ch ' + (c ? c.channel + ' (' + c.column + ')' : '') + ', 0 to ' +
                        (spectrum.sample_rate / 2) + ' Hz, ' + lo.toFixed(0) + ' to ' + hi.toFixed(0) + ' dB';
  }
  function heat(f) {  // dark blue, through green, to yellow
    const stops = [[13, 8, 135], [84, 2, 163], [139, 10, 165], [185, 50, 137], [219, 92, 104],
                   [244, 136, 73], [254, 188, 43], [240, 249, 33]];
    const x = f * (stops.length - 1);
    const i = Math.min(stops.length - 2, Math.floor(x));
    const t = x - i;
    return stops[i].map((a, k) => Math.round(a + (stops[i + 1][k] - a) * t));
  }
  const STEPS = [1n, 2n, 5n, 10n, 20n, 50n, 100n, 200n, 500n, 1000n, 2000n, 5000n, 10000n,
                 20000n, 50000n, 100000n, 200000n, 500000n, 1000000n, 2000000n, 5000000n,
                 10000000n, 20000000n, 50000000n, 100000000n, 200000000n, 500000000n]
      .concat([1n, 2n, 5n, 10n, 15n, 30n, 60n, 120n, 300n, 600n, 900n, 1800n, 3600n, 7200n,
               10800n, 21600n, 43200n, 86400n, 172800n, 604800n, 2592000n, 31536000n]
                  .map((s) => s * NS));
  function drawAxis() {
    const canvas = $('axis');
    const v = state.shown ? state.shown : state.view;
    const width = panelWidth();
    canvas.width = width;
    canvas.height = 30;
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, width, canvas.height);
    ctx.fillStyle = '#1d232b';
    ctx.strokeStyle = '#6b7480';
    ctx.font = '11px system-ui, sans-serif';
    const span = v.to - v.from;
    const wanted = span * 110n / BigInt(width);
    const step = STEPS.find((s) => s >= wanted) || STEPS[STEPS.length - 1];
    const decimals = decimalsFor(step);
    let day = null;
    for (let t = (floorDiv(v.from, step) + 1n) * step; t < v.to; t += step) {
      const x = Number(t - v.from) / Number(span) * width;
      ctx.beginPath();
      ctx.moveTo(x + 0.5, 0);
      ctx.lineTo(x + 0.5, 5);
      ctx.stroke();
      const iso = isoOf(t, decimals);
      const date = iso.slice(0, 10);
      let text = iso.slice(11, decimals > 0 ? 20 + decimals : 19);
      if (date !== day) text = date + ' ' + text;
      day = date;
      ctx.fillText(text, x + 3, 18);
    }
    ctx.fillStyle = '#6b7480';
    ctx.fillText('UTC', width - 28, 28);
  }
  function drawWindowText() {
    const v = state.view;
    const decimals = decimalsFor(state.period) + 0;
    $('window-text').textContent = isoOf(v.from, decimals) + ' to ' + isoOf(v.to, decimals) + ' (' +
                                   lengthText(v.to - v.from) + ')';
  }

  // ---- the traces' mouse and keys --------------------------------------------------------
  function watchPanels() {
    const box = $('panels');
    let drag = null;
    box.addEventListener('wheel', (event) => {
      if (!state.view) return;
      event.preventDefault();
      const rect = box.getBoundingClientRect();
      const at = (event.clientX - rect.left) / rect.width;
      zoom(event.deltaY > 0 ? 1.25 : 0.8, Math.max(0, Math.min(1, at)));
    }, { passive: false });
    box.addEventListener('mousedown', (event) => {
      if (!state.view || event.button !== 0) return;
      const rect = box.getBoundingClientRect();
      drag = { x0: event.clientX, rect, from: state.view.from, to: state.view.to, zoom: event.shiftKey, selection: null };
      box.classList.add('dragging');
      event.preventDefault();
    });
    window.addEventListener('mousemove', (event) => {
      if (!drag) return;
      const dx = event.clientX - drag.x0;
      if (drag.zoom) {
        if (!drag.selection) {
          drag.selection = document.createElement('div');
          drag.selection.className = 'selection';
          box.append(drag.selection);
        }
        drag.selection.style.left = (Math.min(drag.x0, event.clientX) - drag.rect.left) + 'px';
        drag.selection.style.width = Math.abs(dx) + 'px';
        return;
      }
      if (dx === 0) return;
      const step = BigInt(Math.round(-dx / drag.rect.width * Number(drag.to - drag.from)));
      state.view.from = drag.from + step;
      state.view.to = drag.to + step;
      changed();
    });
    window.addEventListener('mouseup', (event) => {
      if (!drag) return;
      const d = drag;
      drag = null;
      box.classList.remove('dragging');
      if (d.selection) {
        d.selection.remove();
        const a = (Math.min(d.x0, event.clientX) - d.rect.left) / d.rect.width;
        const b = (Math.max(d.x0, event.clientX) - d.rect.left) / d.rect.width;
        if (b - a > 0.002) {
          const span = Number(d.to - d.from);
          state.view.from = d.from + BigInt(Math.round(a * span));
          state.view.to = d.from + BigInt(Math.round(b * span));
          changed();
        }
      }
    });
    document.addEventListener('keydown', (event) => {
      if (!state.view || event.ctrlKey || event.metaKey || event.altKey) return;
      if (event.target.closest('input, select, textarea')) return;
      const keys = {
        ArrowLeft: () => pan(event.shiftKey ? -0.5 : -0.1),
        ArrowRight: () => pan(event.shiftKey ? 0.5 : 0.1),
        '+': () => zoom(0.5), '=': () => zoom(0.5),
        '-': () => zoom(2), '_': () => zoom(2),
        '0': fit, Home: fit,
        s: () => { $('spectrogram-on').click(); },
        Escape: closeView,
      };
      const act = keys[event.key];
      if (!act) return;
      event.preventDefault();
      act();
    });
    $('pan-left').addEventListener('click', () => pan(-0.5));
    $('pan-right').addEventListener('click', () => pan(0.5));
    $('zoom-in').addEventListener('click', () => zoom(0.5));
    $('zoom-out').addEventListener('click', () => zoom(2));
    $('fit').addEventListener('click', fit);
    $('close').addEventListener('click', closeView);
    $('spectrogram-on').addEventListener('change', () => {
      if (!state.view) return;
      state.view.spectrogram = $('spectrogram-on').checked;
      changed();
    });
    $('download').addEventListener('click', download);
    window.addEventListener('resize', () => { if (state.view) changed(); });
    window.addEventListener('hashchange', () => {
      const v = readHash();
      const now = state.view;
      if (v && (!now || v.kind !== now.kind || v.key !== now.key || v.from !== now.from || v.to !== now.to)) {
        openFromHash();
      }
    });
  }

  // ---- downloads -------------------------------------------------------------------------
  function exportLink(name, from, to) {
    const query = { token, file: name, format: $('format').value, from: isoOf(from), to: isoOf(to) };
    if (state.view.channels) query.channels = state.view.channels;
    return '/api/export?' + new URLSearchParams(query);
  }
  function download() {
    const v = state.view;
    if (!v) return;
    const names = v.kind === 'file' ? [v.key] : state.coverageById.get(v.key).files;
    const parts = [];
    for (const name of names) {
      const t = timeOfFile(state.fileByName.get(name));
      const from = t.from > v.from ? t.from : v.from;
      const to = t.to < v.to ? t.to : v.to;
      if (to > from) parts.push({ name, from, to });
    }
    const list = $('downloads');
    list.textContent = '';
    if (parts.length === 0) {
      status('the window holds no file to download', true);
      return;
    }
    if (parts.length === 1) {
      const a = document.createElement('a');
      a.href = exportLink(parts[0].name, parts[0].from, parts[0].to);
      a.download = '';
      document.body.append(a);
      a.click();
      a.remove();
      status('downloading ' + parts[0].name);
      return;
    }
    // A window across files is one download per file: each is its own recording.
    list.append('The window reaches ' + parts.length + ' files: ');
    for (const p of parts) {
      const a = document.createElement('a');
      a.href = exportLink(p.name, p.from, p.to);
      a.download = '';
      a.textContent = p.name;
      list.append(a);
    }
    list.hidden = false;
  }

  // ---- the start -------------------------------------------------------------------------
  async function start() {
    watchTimeline();
    watchPanels();
    try {
      const inventory = await ask('/api/inventory', {});
      state.inventory = inventory;
      for (const f of inventory.files) state.fileByName.set(f.file, f);
      for (const c of inventory.coverage) state.coverageById.set(c.identifier, c);
      let from = null, to = null;
      for (const c of inventory.coverage) {
        const a = parseIso(c.first_start), b = parseIso(c.last_end);
        if (from === null || a < from) from = a;
        if (to === null || b > to) to = b;
      }
      state.span = from === null ? { from: 0n, to: NS } : { from, to: to > from ? to : from + NS };
      const refused = inventory.refused;
      $('summary').textContent = inventory.files.length + ' files, ' + inventory.coverage.length +
          (inventory.coverage.length === 1 ? ' station' : ' stations') +
          (refused ? ', ' + refused + ' refused' : '') +
          (from === null ? '' : ', ' + isoOf(from, 0) + ' to ' + isoOf(state.span.to, 0));
      drawTimeline();
      listRefused();
      document.body.dataset.ready = '1';
      openFromHash();
    } catch (e) {
      $('summary').textContent = '';
      status(e.message, true);
    }
  }
  start();
})();
