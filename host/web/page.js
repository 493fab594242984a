// The page around the machine (web.cpp): the canvas and its scaling, keys, the key bar,
// pictures dropped in or opened, screenshots, the bell, and the start again after the
// program ends. Everything stays in the page: pictures are read from the user's disk into
// memory and never sent anywhere.
'use strict';

(() => {
  const FrameWidth = 640, FrameHeight = 450;
  const Drive = '/c';
  // What WebKey gives besides a raw key byte (0-255).
  const KeyNotTaken = -1, KeyIgnored = -2, KeyBreak = 256, KeyFullscreen = 257,
    KeyScaling = 258, KeyScreenshot = 259, KeyNextPicture = 260, KeyPreviousPicture = 261;
  // The interactive host's notices (web.cpp): what the machine could not show, the
  // highlighted file's long name, where a screenshot went.
  const NoticeKinds = ['limit', 'file', 'shot'];
  const NoticeSeconds = 8, NoticesShown = 4;
  const PageTitle = 'PICTORA 2.1';
  const ScalingNames = ['sharp', 'integer', 'stretch'];
  // The bell: a short square wave, quietly, as the window rings it.
  const BellHz = 1000, BellSeconds = 0.12, BellLevel = 0.15;

  const $ = (id) => document.getElementById(id);
  const stage = $('stage'), canvas = $('screen'), ended = $('ended');
  const screen = canvas.getContext('2d', { alpha: false });
  // The frame as the program presented it (640 x 450, no cursor): what the canvas shows.
  const frame = document.createElement('canvas');
  frame.width = FrameWidth;
  frame.height = FrameHeight;
  const frameContext = frame.getContext('2d', { alpha: false, willReadFrequently: true });
  const image = frameContext.createImageData(FrameWidth, FrameHeight);

  const state = {
    machine: null,
    keys: [],         // raw key bytes and breaks the program has not taken yet
    wake: null,       // ends the program's wait for a key
    waiting: false,   // the program waits for a key and has none
    running: false,
    exitCode: null,
    pending: null,    // pictures to start on once the program has ended
    files: new Map(), // drive C's files by path: what was given for each, read when opened
    filled: null,     // the path of the one file holding its bytes now
    startFolder: Drive,
    lines: 225,
    cursor: null,     // the cursor's area of the frame, or null when off
    cursorMovedAt: 0,
    blinkMs: 530,
    fresh: false,     // the image holds a frame the frame canvas does not
    afterPaint: [],   // turns of a drawing that wait for the frame to be painted
    paintQueued: false,
    blinkTimer: 0,
    scaling: 0,
    layout: null,
    shots: 0,
    notices: [],      // every notice the host gave, for the tests: { kind, text }
    audio: null,
    timing: { firstListAt: 0, keyTakenAt: 0, bellAt: 0, bells: 0, presents: 0, paints: 0, runs: 0,
      paintedAt: [],  // the last frames' times
      scriptAt: performance.now(), machineAt: 0, driveAt: 0, firstShowAt: 0 },
  };

  // ---- The program's side (the hooks web.cpp calls).

  const turns = [];
  const channel = new MessageChannel();
  channel.port1.onmessage = () => { const resume = turns.shift(); if (resume) resume(); };

  const page = {
    show(pixels, lines, cursor) {
      if (pixels) {
        image.data.set(pixels);
        state.fresh = true;
      }
      state.lines = lines;
      const same = cursor && state.cursor && cursor.x === state.cursor.x &&
        cursor.y === state.cursor.y && cursor.h === state.cursor.h;
      if (!same) state.cursorMovedAt = performance.now();
      state.cursor = cursor;
      state.timing.presents++;
      if (!state.timing.firstShowAt) state.timing.firstShowAt = performance.now();
      requestPaint();
    },
    // Alt+S, once the program has read the keys typed before it.
    screenshot() { takeScreenshots(); },
    notice(kind, text) { showNotice(NoticeKinds[kind] || 'limit', text); },
    // The tab's title names the highlighted file.
    fileTitle(text) { document.title = text ? `${text} - ${PageTitle}` : PageTitle; },
    waitInput() {
      if (state.keys.length) return Promise.resolve();
      state.waiting = true;
      return new Promise((resolve) => { state.wake = resolve; });
    },
    // A turn of the browser's event loop for keys, without a timer's delay; with a frame
    // to show, until it has been painted (a stream of turns alone would starve painting),
    // but never stalled by a hidden page, whose animation frames stop.
    yieldTurn() {
      if (state.fresh && document.visibilityState === 'visible') {
        return new Promise((resolve) => {
          state.afterPaint.push(resolve);
          setTimeout(resolve, 100);
        });
      }
      return new Promise((resolve) => { turns.push(resolve); channel.port2.postMessage(0); });
    },
    takeKey() {
      if (!state.keys.length) return -1;
      state.timing.keyTakenAt = performance.now();
      return state.keys.shift();
    },
    bell() {
      state.timing.bells++;
      state.timing.bellAt = performance.now();
      ring();
    },
  };

  function type(key) {
    state.keys.push(key);
    if (state.wake) {
      const wake = state.wake;
      state.wake = null;
      state.waiting = false;
      wake();
    }
  }

  // ---- Notices: beside the screen, the newest last, each for a while.

  function showNotice(kind, text) {
    state.notices.push({ kind, text });
    const area = $('notices');
    const line = document.createElement('p');
    line.className = `notice notice-${kind}`;
    line.textContent = text;
    area.append(line);
    while (area.childElementCount > NoticesShown) area.firstElementChild.remove();
    setTimeout(() => line.remove(), NoticeSeconds * 1000);
  }

  // ---- Painting: on animation frames only.

  function requestPaint() {
    if (state.paintQueued) return;
    state.paintQueued = true;
    requestAnimationFrame(paint);
  }

  function blinkOn(now) {
    return Math.floor((now - state.cursorMovedAt) / state.blinkMs) % 2 === 0;
  }

  function paint(now) {
    state.paintQueued = false;
    if (state.fresh) {
      frameContext.putImageData(image, 0, 0);
      state.fresh = false;
      state.timing.paints++;
      state.timing.paintedAt.push(now);
      if (state.timing.paintedAt.length > 200) state.timing.paintedAt.shift();
      if (!state.timing.firstListAt) state.timing.firstListAt = performance.now();
      for (const resume of state.afterPaint.splice(0)) resume();
    }
    const layout = state.layout;
    if (!layout) return;
    screen.imageSmoothingEnabled = false;
    screen.drawImage(frame, 0, 0, canvas.width, canvas.height);
    const cursor = state.running ? state.cursor : null;
    clearTimeout(state.blinkTimer);
    if (cursor && document.hasFocus()) {
      if (blinkOn(now)) {
        // Inverted colours, as the video hardware shows the cursor.
        const sx = canvas.width / FrameWidth, sy = canvas.height / FrameHeight;
        screen.globalCompositeOperation = 'difference';
        screen.fillStyle = '#fff';
        screen.fillRect(cursor.x * sx, cursor.y * sy, cursor.w * sx, cursor.h * sy);
        screen.globalCompositeOperation = 'source-over';
      }
      const next = state.blinkMs - ((now - state.cursorMovedAt) % state.blinkMs);
      state.blinkTimer = setTimeout(requestPaint, next);
    }
  }

  // Where the frame goes: the window's placement and sharp scaling (web.cpp's WebLayout).
  function place() {
    if (!state.machine) return;
    const ratio = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(stage.clientWidth * ratio));
    const h = Math.max(1, Math.round(stage.clientHeight * ratio));
    const at = state.machine._WebLayout(w, h, state.scaling) >> 2;
    const [x, y, fw, fh, cw, ch, smooth] = state.machine.HEAP32.subarray(at, at + 7);
    state.layout = { x, y, w: fw, h: fh };
    if (canvas.width !== cw || canvas.height !== ch) {
      canvas.width = cw;
      canvas.height = ch;
    }
    canvas.style.left = `${x / ratio}px`;
    canvas.style.top = `${y / ratio}px`;
    canvas.style.width = `${fw / ratio}px`;
    canvas.style.height = `${fh / ratio}px`;
    canvas.style.imageRendering = smooth ? 'auto' : 'pixelated';
    requestPaint();
  }

  // ---- Keys.

  // Text for the machine's calls, in a block of its memory kept for the purpose. The
  // exports are called directly: a ccall made while the program waits would be taken
  // for the program's own ending.
  let textBlock = 0, textBlockSize = 0;
  function cStrings(...texts) {
    const M = state.machine;
    const sizes = texts.map((t) => M.lengthBytesUTF8(t) + 1);
    const total = sizes.reduce((a, b) => a + b, 0);
    if (total > textBlockSize) {
      if (textBlock) M._free(textBlock);
      textBlockSize = Math.max(total, 1024);
      textBlock = M._malloc(textBlockSize);
    }
    let at = textBlock;
    return texts.map((t, i) => { const here = at; M.stringToUTF8(t, here, sizes[i]); at += sizes[i]; return here; });
  }

  function keyCode(key, code, modifiers, repeat) {
    const [keyText, codeText] = cStrings(key, code);
    return state.machine._WebKey(keyText, codeText, modifiers, repeat ? 1 : 0);
  }

  function act(result) {
    if (result === KeyFullscreen) return toggleFullscreen();
    if (result === KeyScreenshot) return requestScreenshots();
    if (result === KeyScaling) {
      state.scaling = (state.scaling + 1) % ScalingNames.length;
      canvas.title = `scaling: ${ScalingNames[state.scaling]}`;
      return place();
    }
    if (result < 0) return undefined;
    if (!state.running) {
      if (result === 13) startAgain();
      return undefined;
    }
    return type(result);
  }

  document.addEventListener('keydown', (event) => {
    if (!state.machine || event.metaKey) return;
    // A focused button takes Enter and Space as a click.
    if (event.target instanceof HTMLButtonElement && (event.key === 'Enter' || event.key === ' ')) return;
    unlockAudio();
    const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
      (event.getModifierState('NumLock') ? 8 : 0) | (event.getModifierState('AltGraph') ? 16 : 0);
    const result = keyCode(event.key, event.code, modifiers, event.repeat);
    if (result === KeyNotTaken) return;
    event.preventDefault();
    if (result !== KeyIgnored) act(result);
  });

  // The key bar: the same keys through the same keymap, the keyboard's focus left alone.
  for (const button of document.querySelectorAll('#keys button')) {
    button.addEventListener('pointerdown', (event) => event.preventDefault());
    button.addEventListener('click', () => {
      unlockAudio();
      act(keyCode(button.dataset.key, '', 0, false));
      canvas.focus();
    });
  }

  // ---- Full screen.

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (stage.requestFullscreen) {
      stage.requestFullscreen().catch(() => {});
    }
  }
  $('fullscreen').addEventListener('click', () => { toggleFullscreen(); canvas.focus(); });
  document.addEventListener('fullscreenchange', place);
  window.addEventListener('resize', place);
  new ResizeObserver(place).observe(stage);

  // ---- The bell.

  function unlockAudio() {
    if (state.audio || !window.AudioContext) return;
    state.audio = new AudioContext();
  }

  function ring() {
    const audio = state.audio;
    if (!audio) return;
    if (audio.state === 'suspended') audio.resume();
    const start = audio.currentTime, end = start + BellSeconds;
    const tone = audio.createOscillator(), level = audio.createGain();
    tone.type = 'square';
    tone.frequency.value = BellHz;
    // 2 ms ramps at each end, against clicks.
    level.gain.setValueAtTime(0, start);
    level.gain.linearRampToValueAtTime(BellLevel, start + 0.002);
    level.gain.setValueAtTime(BellLevel, end - 0.002);
    level.gain.linearRampToValueAtTime(0, end);
    tone.connect(level).connect(audio.destination);
    tone.start(start);
    tone.stop(end);
  }

  // ---- Screenshots: the exact display, and the 4:3 picture, downloaded.

  // Taken once the keys typed before have been read, so the picture is the screen they led
  // to: while the program runs, Alt+S goes in among the keys (web.cpp takes it at its place).
  function requestScreenshots() {
    if (state.running) type(KeyScreenshot);
    else takeScreenshots();
  }

  // The display as the program left it: 640 x 225 (each frame line pair once) or 640 x 450.
  function displayImage() {
    if (state.fresh) paint(performance.now());
    const lines = state.lines;
    const all = frameContext.getImageData(0, 0, FrameWidth, FrameHeight);
    if (lines === FrameHeight) return all;
    const out = new ImageData(FrameWidth, lines);
    const row = FrameWidth * 4;
    for (let y = 0; y < lines; ++y) out.data.set(all.data.subarray(2 * y * row, (2 * y + 1) * row), y * row);
    return out;
  }

  function download(picture, name) {
    const out = document.createElement('canvas');
    out.width = picture.width;
    out.height = picture.height;
    out.getContext('2d').putImageData(picture, 0, 0);
    out.toBlob((blob) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = name;
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    }, 'image/png');
  }

  // The desktop's names: pictora-YYYYMMDD-HHMMSS.png, -2 and on within one second.
  let lastBase = '', sameSecond = 0;
  function screenshotBase() {
    const M = state.machine;
    const first = M.UTF8ToString(M._WebScreenshotBase(1));
    sameSecond = first === lastBase ? sameSecond + 1 : 1;
    lastBase = first;
    return sameSecond === 1 ? first : M.UTF8ToString(M._WebScreenshotBase(sameSecond));
  }

  function takeScreenshots() {
    state.shots++;
    const M = state.machine, base = screenshotBase();
    download(displayImage(), `${base}.png`);
    // The 4:3 picture from the desktop's scaler.
    const w = M._WebViewWidth(), h = M._WebViewHeight();
    const at = M._WebViewPicture(w, h);
    const rgb = M.HEAPU8.subarray(at, at + w * h * 3);
    const view = new ImageData(w, h);
    for (let i = 0, j = 0; i < rgb.length; i += 3, j += 4) {
      view.data[j] = rgb[i];
      view.data[j + 1] = rgb[i + 1];
      view.data[j + 2] = rgb[i + 2];
      view.data[j + 3] = 255;
    }
    download(view, `${base}-4x3.png`);
    showNotice('shot', `saved ${base}.png and -4x3.png (downloads)`);
  }
  $('screenshot').addEventListener('click', () => { requestScreenshots(); canvas.focus(); });

  // ---- Drive C: the bundled samples, then whatever is dropped or opened.

  function removeTree(path) {
    const FS = state.machine.FS;
    for (const name of FS.readdir(path)) {
      if (name === '.' || name === '..') continue;
      const child = `${path}/${name}`;
      if (FS.isDir(FS.stat(child).mode)) {
        removeTree(child);
        FS.rmdir(child);
      } else {
        FS.unlink(child);
      }
    }
  }

  function makeFolders(path) {
    const FS = state.machine.FS;
    let at = '';
    for (const part of path.split('/').filter(Boolean)) {
      at += `/${part}`;
      try { FS.mkdir(at); } catch (e) { /* there already */ }
    }
  }

  // The bundled samples come as bytes, what the user gives as File objects.
  async function bytesOf(file) {
    return file instanceof Uint8Array ? file : new Uint8Array(await file.arrayBuffer());
  }

  // The parts of a path given, without empty, '.' and '..' parts.
  const partsOf = (path) => path.split('/').filter((p) => p && p !== '.' && p !== '..');

  // A name given both as a file and as a folder ('same.gif' and 'same.gif/inner.gif' in
  // one drop) cannot be both on a drive: neither is used, and a notice says so. Gives the
  // items left.
  function withoutClashes(items) {
    const files = new Set(), folders = new Set();
    for (const item of items) {
      const parts = partsOf(item.path);
      for (let n = 1; n < parts.length; ++n) folders.add(parts.slice(0, n).join('/'));
      (item.file ? files : folders).add(parts.join('/'));
    }
    const clashes = [...files].filter((path) => folders.has(path));
    for (const path of clashes) {
      showNotice('limit', `${path}: given as a file and as a folder: neither is used`);
    }
    const clashing = (path) => clashes.some((c) => path === c || path.startsWith(`${c}/`));
    return items.filter((item) => !clashing(partsOf(item.path).join('/')));
  }

  // items: { path: 'folder/name.gif', file: File (or bytes) or null for a folder }. Every
  // name is made at once, each file empty (so the DOS names come out as on the desktop,
  // where all of a folder's names count); a file's bytes are read from what was given
  // only when the program opens it (page.fileOpened), so memory holds about the largest
  // picture, not every one given. A name that cannot be made is left out with a notice.
  function fillDrive(given) {
    const FS = state.machine.FS;
    removeTree(Drive);
    state.files.clear();
    state.filled = null;
    const items = withoutClashes(given);
    for (const item of items) {
      const parts = partsOf(item.path);
      if (!parts.length) continue;
      const path = `${Drive}/${parts.join('/')}`;
      try {
        makeFolders(item.file ? path.slice(0, path.lastIndexOf('/')) : path);
        if (item.file) {
          FS.writeFile(path, new Uint8Array(0));
          state.files.set(path, item.file);
        }
      } catch (e) {
        showNotice('limit', `${parts.join('/')}: cannot be put on the drive`);
      }
    }
    // One folder given: the program starts in it.
    const tops = new Set(items.map((i) => partsOf(i.path)[0]).filter(Boolean));
    const single = tops.size === 1 && items.some((i) => partsOf(i.path).length > 1);
    state.startFolder = single ? `${Drive}/${[...tops][0]}` : Drive;
  }

  // The program opened the file of descriptor fd: the bytes of what was given for it go in
  // now, and the file filled before is emptied again. One that cannot be read stays empty
  // (the program says it is not a picture).
  async function fileOpened(fd) {
    const FS = state.machine.FS;
    let path;
    try {
      path = FS.getPath(FS.getStream(fd).node);
    } catch (e) {
      return;
    }
    const source = state.files.get(path);
    if (!source || state.filled === path) return;
    if (state.filled) {
      try { FS.writeFile(state.filled, new Uint8Array(0)); } catch (e) { /* gone */ }
      state.filled = null;
    }
    let bytes;
    try {
      bytes = await bytesOf(source);
    } catch (e) {
      showNotice('limit', `${path.slice(Drive.length + 1)}: cannot be read`);
      return;
    }
    try {
      FS.writeFile(path, bytes);
      state.filled = path;
    } catch (e) {
      showNotice('limit', `${path.slice(Drive.length + 1)}: cannot be read`);
    }
  }
  page.fileOpened = fileOpened;

  // Fetched from the page's own folder while the machine compiles.
  // (index.html starts the fetches before the scripts load.)
  const samples = Promise.all((window.PICTORA_SAMPLES || []).map(async ({ name, response }) => (
    { path: name, file: new Uint8Array(await (await response).arrayBuffer()) })));

  // New pictures: the program ends (as a user break would end it) and starts on them.
  function usePictures(items) {
    if (!items.length || !state.machine) return;
    state.pending = items;
    if (state.running) {
      state.keys.length = 0;
      type(KeyBreak);
    } else {
      startAgain();
    }
    // (A break typed while the drive is still being filled is dropped with the keys the
    // program has not taken: it starts on the newest pictures all the same.)
  }

  // What a dropped entry holds; one the browser cannot read is left out with a notice.
  async function entriesOf(entry, prefix, out) {
    try {
      if (entry.isFile) {
        const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
        out.push({ path: prefix + entry.name, file });
      } else if (entry.isDirectory) {
        out.push({ path: prefix + entry.name, file: null });
        const reader = entry.createReader();
        for (;;) {
          const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
          if (!batch.length) break;
          for (const child of batch) await entriesOf(child, `${prefix}${entry.name}/`, out);
        }
      }
    } catch (e) {
      showNotice('limit', `${prefix}${entry.name}: cannot be read`);
    }
  }

  stage.addEventListener('dragover', (event) => {
    event.preventDefault();
    stage.classList.add('dragging');
  });
  stage.addEventListener('dragleave', () => stage.classList.remove('dragging'));
  stage.addEventListener('drop', async (event) => {
    event.preventDefault();
    stage.classList.remove('dragging');
    const items = [];
    try {
      const entries = [...event.dataTransfer.items].map((i) => i.webkitGetAsEntry && i.webkitGetAsEntry());
      if (entries.every(Boolean)) {
        for (const entry of entries) await entriesOf(entry, '', items);
      } else {
        for (const file of event.dataTransfer.files) items.push({ path: file.name, file });
      }
    } catch (e) {
      showNotice('limit', `the drop could not all be read: ${e.message}`);
    }
    usePictures(items);
    canvas.focus();
  });

  function fromInput(input) {
    const items = [...input.files].map((file) => ({ path: file.webkitRelativePath || file.name, file }));
    input.value = '';
    usePictures(items);
    canvas.focus();
  }
  $('files').addEventListener('change', () => fromInput($('files')));
  $('folder').addEventListener('change', () => fromInput($('folder')));
  $('open-files').addEventListener('click', () => $('files').click());
  $('open-folder').addEventListener('click', () => $('folder').click());

  // ---- Running, ending, starting again.

  // One run at a time: pictures that come while the drive is being filled are taken
  // before the program starts; pictures that come while it runs end it first.
  async function run() {
    if (state.running) return;
    state.running = true;
    let code;
    for (;;) {
      ended.hidden = true;
      state.exitCode = null;
      while (state.pending) {
        // Pictures given more than once in one turn of the page: the last of them.
        await null;
        const items = state.pending;
        state.pending = null;
        // Whatever goes wrong, the program starts on what the drive holds.
        try {
          fillDrive(items);
        } catch (e) {
          showNotice('limit', `the pictures given could not all be put on the drive: ${e.message}`);
        }
      }
      state.keys.length = 0;
      state.timing.runs++;
      try {
        code = await state.machine.ccall('WebRun', 'number', ['string'], [state.startFolder],
          { async: true });
      } catch (e) {
        code = -1;
        showNotice('limit', `the program stopped: ${e.message}`);
      }
      state.waiting = false;
      if (!state.pending) break;
    }
    state.running = false;
    state.exitCode = code;
    requestPaint();
    $('ended-text').textContent = code === 0 ? 'The program has ended.'
      : code === 35 ? 'The program was stopped by a user break (exit code 35).'
        : `The program has ended with exit code ${code}.`;
    ended.hidden = false;
    $('restart').focus();
  }

  function startAgain() {
    if (state.running) return;
    run();
    canvas.focus();
  }
  $('restart').addEventListener('click', startAgain);

  // For the tests and for anyone curious in the console.
  window.pictoraPage = {
    state,
    idle: () => state.running && state.waiting && state.keys.length === 0,
    displayImage,
    usePictures,
  };

  // The machine's code, compiled once: the page's machine and the warm-up's share it.
  // (index.html starts it; a server that does not call it application/wasm gets it read
  // whole instead.)
  const compiled = Promise.resolve(window.PICTORA_CODE).then(async (module) => module ||
    WebAssembly.compile(await (await fetch('pictora.wasm')).arrayBuffer()));
  function instance(hooks) {
    return createPictora({
      ...hooks,
      instantiateWasm(imports, done) {
        compiled.then((module) => WebAssembly.instantiate(module, imports)).then((made) => done(made));
        return {};
      },
    });
  }

  // The smallest sample drawn once, unseen, on a machine of its own once the list is
  // shown: the browser compiles the code quickly and plainly at first and better once it
  // has run a while, which a drawing that runs from start to end in one call never
  // profits from; warmed up, the first picture draws as fast as the others.
  async function warmUp(sample) {
    const start = performance.now();
    const helper = await instance({ page: {}, print: () => {}, printErr: () => {} });
    helper.FS.mkdir(Drive);
    helper.FS.writeFile(`${Drive}/${sample.path}`, await bytesOf(sample.file));
    helper.ccall('WebWarmUp', null, ['string'], [sample.path]);
    state.timing.warmUpMs = performance.now() - start;
  }

  instance({ page, print: (text) => console.log(text), printErr: (text) => console.warn(text) })
    .then(async (machine) => {
      state.machine = machine;
      state.timing.machineAt = performance.now();
      state.blinkMs = machine._WebCursorBlinkMs();
      machine.FS.mkdir(Drive);
      place();
      const bundled = await samples;
      fillDrive(bundled);
      state.timing.driveAt = performance.now();
      canvas.focus();
      run();
      const smallest = bundled.reduce((a, b) => (b.file.length < a.file.length ? b : a), bundled[0]);
      if (smallest) {
        const later = () => (state.timing.firstListAt ? setTimeout(() => warmUp(smallest), 0)
          : requestAnimationFrame(later));
        requestAnimationFrame(later);
      }
    });
})();
