// The report's scripts: sortable tables, the plots of turns, and the race player. The page reads
// without them; nothing here asks the network for anything.
(function () {
  'use strict';
  performance.mark('tables');

  // Sorting: a click on a heading sorts by that column, again the other way.
  function cellKey(cell, numeric) {
    if (!cell) return numeric ? Infinity : '';
    if (cell.dataset.key !== undefined) return Number(cell.dataset.key);
    return numeric ? Infinity : cell.textContent;
  }
  function sortBy(table, column, heading) {
    const ascending = heading.dataset.order !== 'asc';
    table.querySelectorAll('thead th').forEach(function (h) { delete h.dataset.order; });
    heading.dataset.order = ascending ? 'asc' : 'desc';
    const numeric = heading.classList.contains('num');
    const body = table.tBodies[0];
    const rows = Array.from(body.rows).map(function (row, index) {
      return { row: row, index: index, key: cellKey(row.cells[column], numeric) };
    });
    rows.sort(function (a, b) {
      let d = numeric ? (a.key === b.key ? 0 : a.key < b.key ? -1 : 1)
                      : String(a.key).localeCompare(String(b.key));
      if (!ascending) d = -d;
      return d || a.index - b.index;
    });
    rows.forEach(function (r) { body.appendChild(r.row); });
  }
  document.querySelectorAll('table.sortable').forEach(function (table) {
    table.querySelectorAll('thead th').forEach(function (heading, column) {
      heading.classList.add('sorts');
      heading.tabIndex = 0;
      heading.addEventListener('click', function () { sortBy(table, column, heading); });
      heading.addEventListener('keydown', function (e) {
        if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); sortBy(table, column, heading); }
      });
    });
  });

  // Plots: per brain a histogram of its arrival turns, and a bar of the races it did not finish.
  // The parser gives an svg element its namespace; its children are made in the same one.
  function svgRoot(holder, attributes) {
    holder.insertAdjacentHTML('beforeend', '<svg></svg>');
    const root = holder.lastElementChild;
    for (const key in attributes) root.setAttribute(key, attributes[key]);
    return root;
  }
  function svg(name, attributes, parent) {
    const node = document.createElementNS(parent.namespaceURI, name);
    for (const key in attributes) node.setAttribute(key, attributes[key]);
    parent.appendChild(node);
    return node;
  }
  function plotTurns(holder, data) {
    const bins = 40, width = 520, rowHeight = 46, left = 170, right = 70, unit = data.unit || 'race';
    let most = 1;
    data.brains.forEach(function (b) { b.turns.forEach(function (t) { most = Math.max(most, t[0]); }); });
    const binWidth = Math.max(1, Math.ceil(most / bins));
    const chart = svgRoot(holder, { width: left + width + right, height: data.brains.length * rowHeight + 24,
      role: 'img', 'aria-label': 'turns to arrive, per brain' });
    data.brains.forEach(function (b, row) {
      const counts = new Array(bins).fill(0);
      b.turns.forEach(function (t) { counts[Math.min(bins - 1, Math.floor((t[0] - 1) / binWidth))] += t[1]; });
      const top = row * rowHeight + 4, high = rowHeight - 12;
      const peak = Math.max(1, b.notArrived, Math.max.apply(null, counts));
      svg('text', { x: 0, y: top + high / 2 + 4, 'font-size': 12 }, chart).textContent = b.label;
      svg('line', { x1: left, y1: top + high, x2: left + width, y2: top + high, stroke: '#999' }, chart);
      counts.forEach(function (c, i) {
        if (!c) return;
        const h = Math.max(1, Math.round(high * c / peak));
        const bar = svg('rect', { x: left + i * width / bins, y: top + high - h, width: width / bins - 1, height: h,
          fill: '#4a7bb7' }, chart);
        svg('title', {}, bar).textContent = 'turns ' + (i * binWidth + 1) + '..' + ((i + 1) * binWidth) + ': ' + c +
          ' ' + (c === 1 ? unit : unit + 's');
      });
      if (b.notArrived) {
        const h = Math.max(1, Math.round(high * b.notArrived / peak));
        const bar = svg('rect', { x: left + width + 14, y: top + high - h, width: 30, height: h, fill: '#b84a4a' }, chart);
        svg('title', {}, bar).textContent = 'not arrived: ' + b.notArrived + ' ' + (b.notArrived === 1 ? unit : unit + 's');
      }
    });
    const axis = data.brains.length * rowHeight + 16;
    svg('text', { x: left, y: axis, 'font-size': 11 }, chart).textContent = '1';
    svg('text', { x: left + width, y: axis, 'font-size': 11, 'text-anchor': 'end' }, chart).textContent =
      String(binWidth * bins) + ' turns';
    svg('text', { x: left + width + 14, y: axis, 'font-size': 11 }, chart).textContent = 'none';
  }
  document.querySelectorAll('.plot[data-plot]').forEach(function (holder) {
    plotTurns(holder, JSON.parse(document.getElementById(holder.dataset.plot).textContent));
  });

  // The player. Everything it shows is copied from pictures the program's painters made: the clean
  // board (blocks, exit marker, lounge and caption), the sprites and the brains' texts. It only
  // places them, on whole pixels, as the race drew them.
  const assetsNode = document.getElementById('player-assets');
  if (!assetsNode) return;
  const assets = JSON.parse(assetsNode.textContent);
  const WIDTH = 400, HEIGHT = 415, GRID = 400, BLOCK = 10, SIZE = 40, CENTRE = 4, RIM = 2;
  const COLOURS = [[0, 0, 0], [128, 0, 0], [255, 0, 0], [0, 128, 0], [0, 0, 255], [255, 0, 255]];
  const SPEEDS = [[20, 50], [6.67, 150], [1.67, 600]];
  const NEVER = 0x7fffffff, WHITE = 0xffffffff;
  const CHECKPOINT = 256;

  function decoded(uri) {
    const image = new Image();
    image.src = uri;
    return image.decode().then(function () {
      const c = document.createElement('canvas');
      c.width = image.width; c.height = image.height;
      const context = c.getContext('2d');
      context.drawImage(image, 0, 0);
      const data = context.getImageData(0, 0, image.width, image.height);
      return { width: image.width, height: image.height, pixels: new Uint32Array(data.data.buffer) };
    });
  }
  function bytesOf(base64) {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes;
  }
  function inflated(base64) {
    const stream = new Blob([bytesOf(base64)]).stream().pipeThrough(new DecompressionStream('deflate'));
    return new Response(stream).arrayBuffer().then(function (buffer) { return new Uint8Array(buffer); });
  }
  function rgba(colour) { return (0xff000000 | ((colour & 0xff) << 16) | (colour & 0xff00) | ((colour >> 16) & 0xff)) | 0; }
  function cell(x, y) { return (y - 1) * SIZE + (x - 1); }
  const DELTA = [[0, -1], [1, 0], [0, 1], [-1, 0]];

  let spritesReady = null;
  function sprites() {
    if (!spritesReady) {
      spritesReady = Promise.all(assets.sprites.map(function (headings) { return Promise.all(headings.map(decoded)); }));
    }
    return spritesReady;
  }

  // Copies the drawn pixels of `picture` onto the board at (left, top), inside the board.
  function blit(pixels, picture, left, top, limitBottom) {
    const bottom = Math.min(limitBottom, top + picture.height);
    for (let y = Math.max(0, top); y < bottom; ++y) {
      const from = (y - top) * picture.width, to = y * WIDTH;
      const x0 = Math.max(0, left), x1 = Math.min(WIDTH, left + picture.width);
      for (let x = x0; x < x1; ++x) {
        const p = picture.pixels[from + x - left];
        if ((p >>> 24) === 0xff) pixels[to + x] = p;
      }
    }
  }

  function Replay(data, board, spriteImages, texts, stream) {
    this.data = data; this.board = board; this.sprites = spriteImages; this.texts = texts;
    const turns = data.turns;
    this.turns = turns;
    // Each turn's drawing from the stream; the slots' figures and blocks turn by turn.
    this.opsAt = new Int32Array(turns + 2);
    this.ops = [];
    this.state = new Int32Array((turns + 1) * 6 * 5);  // x, y, asked, bumps, status (0 racing, 1 home, 2 retired, 3 not placed)
    this.first = [];
    for (let s = 0; s < 6; ++s) {
      this.first.push({ block: new Int32Array(SIZE * SIZE).fill(NEVER), east: new Int32Array(SIZE * SIZE).fill(NEVER),
        south: new Int32Array(SIZE * SIZE).fill(NEVER) });
    }
    const ant = [];
    for (let s = 0; s < 6; ++s) ant.push({ x: data.start[0] + s, y: data.start[1], h: 0, asked: 0, bumps: 0, status: 0 });
    let at = 0;
    for (let t = 0; t <= turns; ++t) {
      this.opsAt[t] = this.ops.length;
      while (stream[at] !== 0xff) {
        const kind = stream[at], px = stream[at + 1] | (stream[at + 2] << 8), py = stream[at + 3] | (stream[at + 4] << 8);
        this.ops.push((kind << 20) | (py << 10) | px);
        at += 5;
      }
      for (let s = 0; s < 6; ++s) {
        const code = stream[at + 1 + s], a = ant[s], f = this.first[s];
        if (code !== 0 && code !== 7) a.asked++;
        if (code === 1) a.h = (a.h + 3) % 4;
        else if (code === 2) a.h = (a.h + 1) % 4;
        else if (code === 3) {
          const x = a.x + DELTA[a.h][0], y = a.y + DELTA[a.h][1];
          if (a.y === y) f.east[cell(Math.min(a.x, x), y)] = Math.min(f.east[cell(Math.min(a.x, x), y)], t);
          else f.south[cell(x, Math.min(a.y, y))] = Math.min(f.south[cell(x, Math.min(a.y, y))], t);
          a.x = x; a.y = y;
          f.block[cell(x, y)] = Math.min(f.block[cell(x, y)], t);
        } else if (code === 4) a.bumps++;
        else if (code === 6) a.status = 1;
        else if (code === 7) { a.asked++; a.status = t === 0 ? 3 : 2; }
        if (t === 0 && a.status === 0) f.block[cell(a.x, a.y)] = 0;
        const k = (t * 6 + s) * 5;
        this.state[k] = a.x; this.state[k + 1] = a.y; this.state[k + 2] = a.asked;
        this.state[k + 3] = a.bumps; this.state[k + 4] = a.status;
      }
      at += 7;
    }
    this.opsAt[turns + 1] = this.ops.length;
    // The sprites in view every CHECKPOINT turns, so that any turn is a few hundred turns of drawing away.
    this.checkpoints = [];
    let inView = [];
    for (let t = 0; t <= turns; ++t) {
      if (t % CHECKPOINT === 0) this.checkpoints.push(inView.slice());
      inView = this.apply(inView, t);
    }
    // The fewest advances from each block to the exit.
    this.fewest = new Int32Array(SIZE * SIZE).fill(-1);
    const queue = [cell(data.exit[0], data.exit[1])];
    this.fewest[queue[0]] = 0;
    for (let i = 0; i < queue.length; ++i) {
      const c = queue[i], x = c % SIZE + 1, y = Math.floor(c / SIZE) + 1;
      DELTA.forEach(function (d) {
        const nx = x + d[0], ny = y + d[1];
        if (nx < 1 || ny < 1 || nx > SIZE || ny > SIZE) return;
        const n = cell(nx, ny);
        if (data.grid[n] === '1' || this.fewest[n] >= 0) return;
        this.fewest[n] = this.fewest[c] + 1;
        queue.push(n);
      }, this);
    }
    this.canvasCache = [];
    this.canvasCheckpoints = [];
    this.viewTurn = -1;
    this.view = [];
  }
  Replay.prototype.apply = function (inView, t) {
    for (let i = this.opsAt[t]; i < this.opsAt[t + 1]; ++i) {
      const op = this.ops[i], kind = op >>> 20, origin = op & 0xfffff;
      if (kind === 0x20) inView = inView.filter(function (s) { return (s & 0xfffff) !== origin; });
      else inView.push(op);
    }
    return inView;
  };
  Replay.prototype.spritesAt = function (turn) {
    // A step on takes the last turn shown further; any other turn starts from its checkpoint.
    if (this.viewTurn !== turn) {
      if (this.viewTurn === turn - 1) {
        this.view = this.apply(this.view, turn);
      } else {
        const base = Math.floor(turn / CHECKPOINT);
        let inView = this.checkpoints[base].slice();
        for (let t = base * CHECKPOINT; t <= turn; ++t) inView = this.apply(inView, t);
        this.view = inView;
      }
      this.viewTurn = turn;
    }
    return this.view;
  };
  // A slot's canvas at the end of a turn: its marks and texts by block, from the state every
  // CHECKPOINT turns, so that a step back costs no more than a step on.
  function applyCanvas(state, op) {
    const key = op[3] + ',' + op[4];
    if (op[2] === 0) state.marks.set(key, [op[3], op[4], op[5]]);
    else if (op[2] === 1) { if (op[6] < 0) state.texts.delete(key); else state.texts.set(key, [op[3], op[4], op[6]]); }
    else if (op[2] === 2) { state.marks.clear(); state.texts.clear(); }
  }
  function copyCanvas(state) {
    return { turn: state.turn, next: state.next, marks: new Map(state.marks), texts: new Map(state.texts) };
  }
  Replay.prototype.canvasAt = function (slot, turn) {
    const ops = this.data.canvas;
    if (!this.canvasCheckpoints[slot]) {
      const checkpoints = [];
      const state = { turn: -1, next: 0, marks: new Map(), texts: new Map() };
      for (let k = 0; k * CHECKPOINT <= this.turns; ++k) {
        // Checkpoint k: every operation of the turns before k * CHECKPOINT.
        while (state.next < ops.length && ops[state.next][0] < k * CHECKPOINT) {
          if (ops[state.next][1] === slot) applyCanvas(state, ops[state.next]);
          ++state.next;
        }
        state.turn = k * CHECKPOINT - 1;
        checkpoints.push(copyCanvas(state));
      }
      this.canvasCheckpoints[slot] = checkpoints;
    }
    let cached = this.canvasCache[slot];
    if (!cached || cached.turn > turn || Math.floor(turn / CHECKPOINT) * CHECKPOINT - 1 > cached.turn) {
      cached = copyCanvas(this.canvasCheckpoints[slot][Math.floor(turn / CHECKPOINT)]);
    }
    while (cached.next < ops.length && ops[cached.next][0] <= turn) {
      if (ops[cached.next][1] === slot) applyCanvas(cached, ops[cached.next]);
      ++cached.next;
    }
    cached.turn = turn;
    this.canvasCache[slot] = cached;
    return cached;
  };
  Replay.prototype.render = function (pixels, turn, trails, marks) {
    pixels.set(this.board.pixels);
    const startX = this.data.start[0], startY = this.data.start[1];
    for (let slot = 1; slot <= 6; ++slot) {
      if (!marks[slot - 1]) continue;
      const picture = this.canvasAt(slot, turn);
      const onBoard = function (block) {
        const x = startX + slot - 1 + block[0], y = startY - block[1];
        return x >= 1 && x <= SIZE && y >= 1 && y <= SIZE ? [x, y] : null;
      };
      picture.marks.forEach(function (mark) {
        const b = onBoard(mark);
        if (!b) return;
        const colour = rgba(mark[2]);
        for (let y = (b[1] - 1) * BLOCK + RIM; y < b[1] * BLOCK - RIM; ++y) {
          for (let x = (b[0] - 1) * BLOCK + RIM; x < b[0] * BLOCK - RIM; ++x) pixels[y * WIDTH + x] = colour;
        }
      });
      picture.texts.forEach(function (text) {
        const b = onBoard(text);
        if (b) blit(pixels, this.texts[text[2]], (b[0] - 1) * BLOCK - 2 * BLOCK, (b[1] - 1) * BLOCK - BLOCK, HEIGHT);
      }, this);
    }
    this.spritesAt(turn).forEach(function (op) {
      const kind = op >>> 20;
      blit(pixels, this.sprites[kind >> 2][kind & 3], op & 0x3ff, (op >> 10) & 0x3ff, HEIGHT);
    }, this);
    if (trails) this.drawTrails(pixels, turn);
  };
  Replay.prototype.drawTrails = function (pixels, turn) {
    const first = this.first;
    for (let by = 1; by <= SIZE; ++by) {
      for (let bx = 1; bx <= SIZE; ++bx) {
        const c = cell(bx, by);
        let standing = 0;
        for (let s = 0; s < 6; ++s) if (first[s].block[c] <= turn) standing |= 1 << s;
        if (!standing) continue;
        const left = (bx - 1) * BLOCK, top = (by - 1) * BLOCK, cx = left + CENTRE, cy = top + CENTRE;
        const topSlot = function (covers) {
          for (let s = 5; s >= 0; --s) if ((standing >> s) & 1 && covers(first[s])) return s + 1;
          return 0;
        };
        const paint = function (index, slot) {
          if (slot && pixels[index] === WHITE) {
            const k = COLOURS[slot - 1];
            pixels[index] = (0xff000000 | (k[2] << 16) | (k[1] << 8) | k[0]) | 0;
          }
        };
        for (let x = left; x < left + BLOCK; ++x) {
          paint(cy * WIDTH + x, topSlot(function (f) {
            if (x === cx) return true;
            if (x > cx) return f.east[c] <= turn;
            return bx > 1 && f.east[cell(bx - 1, by)] <= turn;
          }));
        }
        for (let y = top; y < top + BLOCK; ++y) {
          if (y === cy) continue;
          paint(y * WIDTH + cx, topSlot(function (f) {
            if (y > cy) return f.south[c] <= turn;
            return by > 1 && f.south[cell(bx, by - 1)] <= turn;
          }));
        }
      }
    }
  };
  Replay.prototype.figures = function (slot, turn) {
    const k = (turn * 6 + slot - 1) * 5, s = this.state;
    return { x: s[k], y: s[k + 1], asked: s[k + 2], bumps: s[k + 3], status: s[k + 4] };
  };

  function load(data) {
    return Promise.all([decoded(data.board), sprites(), Promise.all(data.texts.map(decoded)), inflated(data.stream),
      inflated(data.canvas)])
      .then(function (parts) {
        data.canvas = JSON.parse(new TextDecoder().decode(parts[4]));
        return new Replay(data, parts[0], parts[1], parts[2], parts[3]);
      });
  }

  function element(name, attributes, parent, text) {
    const node = document.createElement(name);
    for (const key in attributes) node.setAttribute(key, attributes[key]);
    if (text !== undefined) node.textContent = text;
    if (parent) parent.appendChild(node);
    return node;
  }

  function Player(holder, replay) {
    this.replay = replay;
    this.turn = replay.turns;
    this.trails = false;
    this.marks = [false, false, false, false, false, false];
    holder.textContent = '';
    const stage = element('div', { class: 'stage' }, holder);
    const left = element('div', {}, stage);
    this.canvas = element('canvas', { width: WIDTH, height: HEIGHT, class: 'board' }, left);
    this.canvas.style.width = WIDTH + 'px';
    this.canvas.style.height = HEIGHT + 'px';
    this.context = this.canvas.getContext('2d');
    this.context.imageSmoothingEnabled = false;
    this.image = this.context.createImageData(WIDTH, HEIGHT);
    this.pixels = new Uint32Array(this.image.data.buffer);
    const controls = element('div', { class: 'controls' }, left);
    const self = this;
    const button = function (label, title, action) {
      const b = element('button', { type: 'button', title: title }, controls, label);
      b.addEventListener('click', action);
      return b;
    };
    button('|<', 'the ants just placed', function () { self.stop(); self.show(0); });
    button('<', 'a turn back', function () { self.stop(); self.show(self.turn - 1); });
    this.playButton = button('Run', 'play from here', function () { self.playing ? self.stop() : self.play(); });
    button('>', 'a turn on', function () { self.stop(); self.show(self.turn + 1); });
    button('>|', 'the race\u2019s end', function () { self.stop(); self.show(self.replay.turns); });
    this.speed = element('select', { title: 'turns a second' }, controls);
    SPEEDS.forEach(function (s, i) { element('option', { value: i }, self.speed, s[0] + ' turns/s'); });
    this.speed.addEventListener('change', function () { if (self.playing) { self.stop(); self.play(); } });
    const trailLabel = element('label', {}, controls);
    this.trailBox = element('input', { type: 'checkbox' }, trailLabel);
    trailLabel.appendChild(document.createTextNode(' trails'));
    this.trailBox.addEventListener('change', function () { self.trails = self.trailBox.checked; self.show(self.turn); });
    const sliderRow = element('div', { class: 'controls' }, left);
    this.slider = element('input', { type: 'range', min: 0, max: replay.turns, value: replay.turns }, sliderRow);
    this.slider.addEventListener('input', function () { self.stop(); self.show(Number(self.slider.value)); });
    this.counter = element('span', { class: 'counter' }, sliderRow);
    const right = element('div', {}, stage);
    const table = element('table', { class: 'slots' }, right);
    const head = element('tr', {}, element('thead', {}, table));
    ['slot', 'name', 'turns', 'into a wall', 'fewest from there', 'marks'].forEach(function (h) { element('th', {}, head, h); });
    const body = element('tbody', {}, table);
    this.rows = [];
    for (let slot = 1; slot <= 6; ++slot) {
      const row = element('tr', {}, body);
      const first = element('td', {}, row);
      const swatch = element('span', { class: 'swatch' }, first);
      const k = COLOURS[slot - 1];
      swatch.style.background = 'rgb(' + k.join(',') + ')';
      first.appendChild(document.createTextNode(String(slot)));
      element('td', { title: replay.data.files[slot - 1] }, row, replay.data.names[slot - 1] || '(not placed)');
      const cells = [element('td', { class: 'num' }, row), element('td', { class: 'num' }, row), element('td', { class: 'num' }, row)];
      const box = element('input', { type: 'checkbox', title: 'show what this brain drew' }, element('td', {}, row));
      const hasCanvas = replay.data.canvas.some(function (op) { return op[1] === slot; });
      box.disabled = !hasCanvas;
      box.addEventListener('change', function () { self.marks[slot - 1] = box.checked; self.show(self.turn); });
      this.rows.push({ cells: cells, box: box });
    }
    if (replay.data.faults.length) {
      const list = element('ul', { class: 'faults' }, right);
      replay.data.faults.forEach(function (f) { element('li', {}, list, 'slot ' + f.slot + ': ' + f.text); });
    }
    if (replay.data.canvasLeftOut) element('p', { class: 'note' }, right, 'Its brains drew too much for the page: marks left out.');
  }
  Player.prototype.show = function (turn) {
    const started = performance.now();
    this.turn = Math.max(0, Math.min(this.replay.turns, turn));
    this.replay.render(this.pixels, this.turn, this.trails, this.marks);
    this.context.putImageData(this.image, 0, 0);
    this.slider.value = this.turn;
    this.counter.textContent = 'turn ' + this.turn + ' of ' + this.replay.turns;
    for (let slot = 1; slot <= 6; ++slot) {
      const f = this.replay.figures(slot, this.turn), cells = this.rows[slot - 1].cells;
      cells[0].textContent = f.asked;
      cells[1].textContent = f.bumps;
      const fewest = f.status === 1 ? 'home' : f.status === 3 ? 'not placed' : this.replay.fewest[cell(f.x, f.y)];
      cells[2].textContent = fewest === -1 ? 'none, cut off' : String(fewest) + (f.status === 2 ? ' (retired)' : '');
      this.rows[slot - 1].box.checked = this.marks[slot - 1];
    }
    this.trailBox.checked = this.trails;
    this.lastStep = performance.now() - started;
  };
  Player.prototype.play = function () {
    const self = this;
    if (this.turn >= this.replay.turns) this.show(0);
    this.playing = setInterval(function () {
      if (self.turn >= self.replay.turns) { self.stop(); return; }
      self.show(self.turn + 1);
    }, SPEEDS[Number(this.speed.value)][1]);
    this.playButton.textContent = 'Stop';
  };
  Player.prototype.stop = function () {
    if (this.playing) clearInterval(this.playing);
    this.playing = null;
    this.playButton.textContent = 'Run';
  };

  // The fragment sets a player: #race=3&turn=40&trails=1&marks=2,5, and &view=board shows its
  // board alone at the page's corner.
  const wanted = {};
  location.hash.replace(/^#/, '').split('&').forEach(function (part) {
    const eq = part.indexOf('=');
    if (eq > 0) wanted[decodeURIComponent(part.slice(0, eq))] = decodeURIComponent(part.slice(eq + 1));
  });
  const players = {};
  window.skitterunPlayers = players;
  const holders = Array.from(document.querySelectorAll('.player[data-replay]')).map(function (holder) {
    return { holder: holder, data: JSON.parse(document.getElementById(holder.dataset.replay).textContent) };
  });
  const start = function (holder, data) {
    return load(data).then(function (replay) {
      const player = new Player(holder, replay);
      players[data.race] = player;
      if (String(data.race) !== wanted.race) {
        player.show(replay.turns);
        return player;
      }
      player.trails = wanted.trails === '1';
      (wanted.marks || '').split(',').forEach(function (s) { if (s >= 1 && s <= 6) player.marks[s - 1] = true; });
      player.show(wanted.turn !== undefined ? Number(wanted.turn) : replay.turns);
      if (wanted.view === 'board') {
        document.body.className = 'board-only';
        document.body.replaceChildren(player.canvas);
      }
      return player;
    });
  };
  // The race asked for, or a page's only race, at once; the others once they come near the view.
  const first = [];
  holders.forEach(function (h) {
    if (holders.length === 1 || String(h.data.race) === wanted.race || !('IntersectionObserver' in window)) {
      first.push(start(h.holder, h.data));
      return;
    }
    const watch = new IntersectionObserver(function (entries) {
      if (entries.some(function (e) { return e.isIntersecting; })) { watch.disconnect(); start(h.holder, h.data); }
    }, { rootMargin: '400px' });
    watch.observe(h.holder);
  });
  window.skitterunReady = Promise.all(first).then(function () { document.documentElement.dataset.ready = '1'; });
})();
