// The web page in Debian's Chromium, headless: the canvas's display buffer against the
// native headless front-end's <shot:> of the same keys, pictures opened through the file
// inputs, the downloaded screenshots, the ends of the program and the start again.
//
// Environment: PICTORA_PAGE (the built page folder), PICTORA_BIN (the native program),
// PICTORA_OUT (a folder for the page's screenshot and the measurements), CHROMIUM.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import zlib from 'node:zlib';

import puppeteer from 'puppeteer-core';

const here = path.dirname(new URL(import.meta.url).pathname);
const repo = path.resolve(here, '../..');
const pageDir = process.env.PICTORA_PAGE || path.join(repo, 'build-web/page');
const program = process.env.PICTORA_BIN || path.join(repo, 'build/host/pictora');
const outDir = process.env.PICTORA_OUT || path.join(repo, 'build-web/test-out');
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const samplesDir = path.join(repo, 'samples');

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'pictora-page-'));
let server, origin, browser;
const requests = [];

// ---- The page's own static server, which notes every request.

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.css': 'text/css', '.gif': 'image/gif' };

function serve() {
  return new Promise((resolve) => {
    server = http.createServer((request, response) => {
      const url = new URL(request.url, 'http://page');
      requests.push(`${request.method} ${url.pathname}`);
      const file = path.join(pageDir, decodeURIComponent(url.pathname).replace(/\/$/, '/index.html'));
      if (!file.startsWith(pageDir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
        response.writeHead(404);
        response.end();
        return;
      }
      response.writeHead(200, { 'content-type': types[path.extname(file)] || 'application/octet-stream' });
      fs.createReadStream(file).pipe(response);
    });
    server.listen(0, '127.0.0.1', () => {
      origin = `http://127.0.0.1:${server.address().port}`;
      resolve();
    });
  });
}

// ---- Key scripts: the native front-end's tokens, pressed in the page one at a time.

const domKeys = { Enter: 'Enter', Esc: 'Escape', BS: 'Backspace', Tab: 'Tab', Up: 'ArrowUp',
  Down: 'ArrowDown', Left: 'ArrowLeft', Right: 'ArrowRight', Home: 'Home', F0: 'End', F5: 'F5' };

function tokens(script) {
  const out = [];
  for (let i = 0; i < script.length; ++i) {
    if (script[i] !== '<') {
      out.push({ text: script[i] });
      continue;
    }
    const end = script.indexOf('>', i);
    out.push({ key: script.slice(i + 1, end) });
    i = end;
  }
  return out;
}

async function idle(page) {
  await page.waitForFunction(() => window.pictoraPage && window.pictoraPage.idle(),
    { timeout: 20000, polling: 5 });
}

// Each key once the program waits for one, as the native script feeds them.
async function press(page, script) {
  for (const token of tokens(script)) {
    if (token.text) await page.keyboard.type(token.text);
    else await page.keyboard.press(domKeys[token.key]);
    await idle(page);
  }
}

// ---- The native side.

// A drive of files ({ 'name': Buffer | source path }), the program started in start.
function makeDrive(name, files) {
  const root = path.join(scratch, name);
  for (const [rel, content] of Object.entries(files)) {
    const target = path.join(root, rel);
    fs.mkdirSync(path.dirname(target), { recursive: true });
    if (Buffer.isBuffer(content)) fs.writeFileSync(target, content);
    else fs.copyFileSync(content, target);
  }
  return root;
}

// The display the native front-end shows after script. A capture after every key keeps
// a key from being typed during a drawing: each reaches a wait, as press() gives them.
function nativeShot(root, start, script, kind = 'shot') {
  const shot = path.join(scratch, `native-${path.basename(root)}-${Math.random().toString(36).slice(2)}.png`);
  const text = path.join(scratch, 'native-screen.txt');
  const keys = tokens(script).map((t) => (t.text ? t.text : `<${t.key}>`) + `<text:${text}>`).join('');
  try {
    execFileSync(program, ['--headless', '--drive', `C=${root}`, '--keys', `${keys}<${kind}:${shot}>`],
      { cwd: path.join(root, start), stdio: 'pipe', timeout: 20000 });
  } catch (e) {
    // The script ends at the shot: the program then gets user breaks and ends with 35.
    if (!fs.existsSync(shot)) throw e;
  }
  return fs.readFileSync(shot);
}

// ---- Pictures compared in the browser, which decodes the PNG exactly.

async function compareDisplay(page, png) {
  return page.evaluate(async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
      { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const want = context.getImageData(0, 0, bitmap.width, bitmap.height);
    const got = window.pictoraPage.displayImage();
    let differing = 0, first = -1;
    if (got.width === want.width && got.height === want.height) {
      for (let i = 0; i < want.data.length; i += 4) {
        if (got.data[i] !== want.data[i] || got.data[i + 1] !== want.data[i + 1] ||
            got.data[i + 2] !== want.data[i + 2]) {
          if (first < 0) first = i / 4;
          ++differing;
        }
      }
    }
    return { got: [got.width, got.height], want: [want.width, want.height], differing, first };
  }, png.toString('base64'));
}

async function expectSameDisplay(page, png) {
  const result = await compareDisplay(page, png);
  assert.deepEqual(result.got, result.want, 'display size');
  assert.equal(result.differing, 0,
    `${result.differing} pixels differ, the first at x ${result.first % 640}, y ${Math.floor(result.first / 640)}`);
}

// PNG size from its header, without decoding.
function pngSize(buffer) {
  assert.equal(buffer.subarray(1, 4).toString(), 'PNG');
  return [buffer.readUInt32BE(16), buffer.readUInt32BE(20)];
}

// slowdown: the processor made that many times slower, for drawings long enough to watch.
async function openPage(slowdown = 1) {
  const page = await browser.newPage();
  page.on('pageerror', (error) => { throw error; });
  if (slowdown > 1) await page.emulateCPUThrottling(slowdown);
  await page.setViewport({ width: 1024, height: 860 });
  await page.goto(`${origin}/`);
  await idle(page);
  await page.waitForFunction(() => window.pictoraPage.state.timing.firstListAt > 0, { polling: 5 });
  return page;
}

// Pictures in through the page's file inputs: files, or one folder.
async function open(page, selector, paths) {
  const runs = await page.evaluate(() => window.pictoraPage.state.timing.runs || 0);
  const input = await page.$(selector);
  await input.uploadFile(...paths);
  await page.waitForFunction((before) => window.pictoraPage.state.timing.runs > before &&
    window.pictoraPage.idle(), { timeout: 20000, polling: 5 }, runs);
}

before(async () => {
  fs.mkdirSync(outDir, { recursive: true });
  await serve();
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${fs.mkdtempSync(path.join(scratch, 'profile-'))}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

// Not a GIF file at all, named like one: the reader refuses it.
const refused = Buffer.from('This is a text file.\n');

describe('the display buffer matches the native headless display', () => {
  const samples = Object.fromEntries(fs.readdirSync(samplesDir).filter((n) => n.endsWith('.gif'))
    .map((n) => [n, path.join(samplesDir, n)]));
  // Samples: PLASMA (stored interlaced), RINGS (640 x 480), SKYLINE, SUNSET (320 x 200), TILES16.
  const cases = [
    { name: 'the file list', script: '' },
    { name: 'a picture doubled in width', script: '<Right><Right><Right><Enter>' },
    { name: 'a picture stored interlaced', script: '<Enter>' },
    { name: 'the interlaced display', script: '<Right><Enter>y' },
    { name: 'the list after a picture', script: '<Right><Right><Right><Enter><Enter>' },
  ];
  for (const { name, script } of cases) {
    test(`${name} (samples)`, async () => {
      const root = makeDrive(`samples-${cases.findIndex((c) => c.name === name)}`, samples);
      const page = await openPage();
      await press(page, script);
      await expectSameDisplay(page, nativeShot(root, '.', script));
      await page.close();
    });
  }

  test('a refused file opened through the file input', async () => {
    const root = makeDrive('refused', { 'notes.gif': refused });
    const page = await openPage();
    await open(page, '#files', [path.join(root, 'notes.gif')]);
    await expectSameDisplay(page, nativeShot(root, '.', ''));
    await press(page, '<Enter>');
    await expectSameDisplay(page, nativeShot(root, '.', '<Enter>'));
    await page.close();
  });

  test('a file dropped on the screen', async () => {
    const root = makeDrive('dropped', { 'Dropped picture.gif': path.join(samplesDir, 'sunset.gif') });
    const page = await openPage();
    const runs = await page.evaluate(() => window.pictoraPage.state.timing.runs);
    await page.evaluate(async (base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const data = new DataTransfer();
      data.items.add(new File([bytes], 'Dropped picture.gif', { type: 'image/gif' }));
      document.getElementById('stage').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true }));
    }, fs.readFileSync(path.join(samplesDir, 'sunset.gif')).toString('base64'));
    await page.waitForFunction((before) => window.pictoraPage.state.timing.runs > before &&
      window.pictoraPage.idle(), { timeout: 20000, polling: 5 }, runs);
    await expectSameDisplay(page, nativeShot(root, '.', ''));
    await press(page, '<Enter>');
    await expectSameDisplay(page, nativeShot(root, '.', '<Enter>'));
    await page.close();
  });

  // A drop as the browser's entries give it: files and folders, [name, Buffer] for a file
  // and [name, [...]] for a folder, in the order given (an object for short where no name
  // is given twice); resolves once the program has started on it.
  async function dropTree(page, tree) {
    const runs = await page.evaluate(() => window.pictoraPage.state.timing.runs);
    const encode = (node) => (Array.isArray(node) ? node : Object.entries(node))
      .map(([name, value]) => (Buffer.isBuffer(value)
        ? { name, base64: value.toString('base64') } : { name, children: encode(value) }));
    await page.evaluate((nodes) => {
      const entry = (node) => (node.children ? {
        isFile: false, isDirectory: true, name: node.name,
        createReader() {
          const batches = [node.children.map(entry)];
          return { readEntries: (done) => done(batches.shift() || []) };
        },
      } : {
        isFile: true, isDirectory: false, name: node.name,
        file(done) {
          done(new File([Uint8Array.from(atob(node.base64), (c) => c.charCodeAt(0))], node.name));
        },
      });
      const drop = new Event('drop', { bubbles: true, cancelable: true });
      const items = nodes.map((node) => ({ webkitGetAsEntry: () => entry(node) }));
      Object.defineProperty(drop, 'dataTransfer', { value: { items, files: [] } });
      document.getElementById('stage').dispatchEvent(drop);
    }, encode(tree));
    await page.waitForFunction((before) => window.pictoraPage.state.timing.runs > before &&
      window.pictoraPage.idle(), { timeout: 20000, polling: 5 }, runs);
  }

  test('a drop holding a file and a folder of one name: the clash refused, the rest kept', async () => {
    const sunset = fs.readFileSync(path.join(samplesDir, 'sunset.gif'));
    const tiles = fs.readFileSync(path.join(samplesDir, 'tiles16.gif'));
    const page = await openPage();
    for (const order of ['file first', 'folder first']) {
      const file = ['same.gif', sunset], folder = ['same.gif', [['inner.gif', tiles]]];
      await dropTree(page, order === 'file first' ? [file, ['other.gif', tiles], folder]
        : [folder, ['other.gif', tiles], file]);
      const notices = await page.evaluate(() => window.pictoraPage.state.notices.map((n) => n.text));
      assert.ok(notices.some((t) => t.startsWith('same.gif: given as a file and as a folder')),
        `${order}: no notice of the clash: ${notices}`);
      const root = makeDrive(`clash-${order.split(' ')[0]}`, { 'other.gif': tiles });
      await expectSameDisplay(page, nativeShot(root, '.', ''));
      await press(page, '<Enter>');
      await expectSameDisplay(page, nativeShot(root, '.', '<Enter>'));
      await press(page, '<Enter>');
    }
    // And the page takes the next drop as ever.
    await dropTree(page, { 'after.gif': sunset });
    await expectSameDisplay(page, nativeShot(makeDrive('after-clash', { 'after.gif': sunset }), '.', ''));
    await page.close();
  });

  test('a name with a newline shows as the native program shows it', async () => {
    const root = makeDrive('newline', { 'new\nline.gif': path.join(samplesDir, 'sunset.gif') });
    const page = await openPage();
    await dropTree(page, { 'new\nline.gif': fs.readFileSync(path.join(samplesDir, 'sunset.gif')) });
    await expectSameDisplay(page, nativeShot(root, '.', ''));
    await press(page, '<Enter>');
    await expectSameDisplay(page, nativeShot(root, '.', '<Enter>'));
    await page.close();
  });

  // A picture's bytes are read from what was given when the program opens it, and the one
  // read before is let go: the drive holds one picture's bytes at a time.
  test('the drive holds the bytes of the picture open and no other', async () => {
    const pictures = { 'a.gif': 'sunset.gif', 'b.gif': 'tiles16.gif', 'c.gif': 'plasma.gif' };
    const tree = Object.fromEntries(Object.entries(pictures)
      .map(([name, sample]) => [name, fs.readFileSync(path.join(samplesDir, sample))]));
    const page = await openPage();
    await dropTree(page, tree);
    const sizes = () => page.evaluate(() => {
      const FS = window.pictoraPage.state.machine.FS;
      return Object.fromEntries(['a.gif', 'b.gif', 'c.gif'].map((n) => [n, FS.stat(`/c/${n}`).size]));
    });
    assert.deepEqual(await sizes(), { 'a.gif': 0, 'b.gif': 0, 'c.gif': 0 });
    await press(page, '<Enter>');
    assert.deepEqual(await sizes(), { 'a.gif': tree['a.gif'].length, 'b.gif': 0, 'c.gif': 0 });
    await press(page, '<Enter><Right><Enter>');
    assert.deepEqual(await sizes(), { 'a.gif': 0, 'b.gif': tree['b.gif'].length, 'c.gif': 0 });
    const root = makeDrive('one-at-a-time', Object.fromEntries(Object.entries(pictures)
      .map(([name, sample]) => [name, path.join(samplesDir, sample)])));
    await expectSameDisplay(page, nativeShot(root, '.', '<Enter><Enter><Right><Enter>'));
    await page.close();
  });

  test('pictures given twice in a row: the program starts once, on the second', async () => {
    const root = makeDrive('twice', { 'second.gif': path.join(samplesDir, 'tiles16.gif') });
    const page = await openPage();
    // With the program ended, so that the first pictures start it while the second come.
    await page.keyboard.press('End');
    await page.waitForFunction(() => !window.pictoraPage.state.running, { timeout: 20000 });
    const runs = await page.evaluate(() => window.pictoraPage.state.timing.runs);
    await page.evaluate((first, second) => {
      const bytes = (base64) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      window.pictoraPage.usePictures([{ path: 'first.gif', file: bytes(first) }]);
      window.pictoraPage.usePictures([{ path: 'second.gif', file: bytes(second) }]);
    }, fs.readFileSync(path.join(samplesDir, 'sunset.gif')).toString('base64'),
    fs.readFileSync(path.join(samplesDir, 'tiles16.gif')).toString('base64'));
    await page.waitForFunction((before) => window.pictoraPage.state.timing.runs > before &&
      window.pictoraPage.idle(), { timeout: 20000, polling: 5 }, runs);
    assert.equal(await page.evaluate(() => window.pictoraPage.state.timing.runs), runs + 1);
    await expectSameDisplay(page, nativeShot(root, '.', ''));
    await page.close();
  });

  test('F5 into a subfolder of a folder opened through the folder input', async () => {
    // Long names get the DOS stand-in's aliases, as on the desktop.
    const files = {
      'trip/Sunset at the lake.gif': path.join(samplesDir, 'sunset.gif'),
      'trip/notes.txt': Buffer.from('not a picture\n'),
      'trip/Day two/rings.gif': path.join(samplesDir, 'rings.gif'),
      'trip/Day two/plasma picture.gif': path.join(samplesDir, 'plasma.gif'),
    };
    const root = makeDrive('trip', files);
    const page = await openPage();
    await open(page, '#folder', [path.join(root, 'trip')]);
    await expectSameDisplay(page, nativeShot(root, 'trip', ''));
    const script = '<F5>DAYTWO~1<Enter>';
    await press(page, script);
    await expectSameDisplay(page, nativeShot(root, 'trip', script));
    await press(page, '<Right><Enter>y');
    await expectSameDisplay(page, nativeShot(root, 'trip', `${script}<Right><Enter>y`));
    await page.close();
  });
});

// A picture that takes long to draw for its few KB (on a slowed processor, long enough to
// watch): one colour, 65535 x 450 (every row
// reaches the interlaced display, so the drawing changes the screen to its end), whose
// codes name ever longer strings of it. After the clear code and the first pixel, codes
// 6, 7, ... 4095 each add the next table entry (one pixel longer than the last, the code
// width growing from 3 to 12 bits as the table fills); then code 4095, 4091 pixels long,
// again and again until every pixel is named; then the end code.
function slowPicture() {
  const width = 65535, height = 450;
  const bytes = [...Buffer.from('GIF87a')];
  const word = (v) => bytes.push(v & 255, v >> 8);
  word(width); word(height);
  bytes.push(0x80, 0, 0);                    // a global table of 2 colours
  bytes.push(0, 0, 255, 255, 255, 255);      // blue, white
  bytes.push(0x2c); word(0); word(0); word(width); word(height); bytes.push(0);
  bytes.push(2);                             // minimum code size: clear 4, end 5
  const data = [];
  let acc = 0, bits = 0, codeWidth = 3, free = 6;
  const put = (code) => {
    acc |= code << bits;
    bits += codeWidth;
    while (bits >= 8) { data.push(acc & 255); acc >>>= 8; bits -= 8; }
  };
  put(4);
  put(0);
  let pixels = 1;
  for (let code = 6; code < 4096; ++code) {
    put(code);
    pixels += code - 4;
    if (++free >= 1 << codeWidth && codeWidth < 12) ++codeWidth;
  }
  while (pixels < width * height) { put(4095); pixels += 4091; }
  put(5);
  if (bits) data.push(acc & 255);
  for (let i = 0; i < data.length; i += 255) {
    const block = data.slice(i, i + 255);
    bytes.push(block.length, ...block);
  }
  bytes.push(0, 0x3b);
  return Buffer.from(bytes);
}

// The host's one table of notices (tests/host/notice_table.txt): every row in the page's
// notice area beside the screen; the highlighted file's long name in the tab's title too.
describe('notices', () => {
  const table = fs.readFileSync(path.join(repo, 'tests/host/notice_table.txt'), 'utf8')
    .split('\n').filter((line) => line.trim() && !line.startsWith('#'))
    .map((line) => line.split('|').map((field) => field.trim()));
  const sunset = fs.readFileSync(path.join(samplesDir, 'sunset.gif'));
  const folders = {
    many: () => Object.fromEntries(Array.from({ length: 81 }, (_, i) => [`p${100 + i}.gif`, sunset])),
    gif89a: () => ({ 'new.gif': Buffer.concat([Buffer.from('GIF89a'), sunset.subarray(6)]) }),
  };
  for (const [kind, , folder, keys, text] of table) {
    test(`${kind}: "${text}"`, async () => {
      const page = await openPage();
      if (folders[folder]) {
        const root = makeDrive(`notices-${kind}`, folders[folder]());
        await open(page, '#files', Object.keys(folders[folder]()).map((name) => path.join(root, name)));
      }
      for (const key of keys.split(/\s+/).filter(Boolean)) {
        if (key === 'Alt+S') {
          await page.keyboard.down('Alt');
          await page.keyboard.press('KeyS');
          await page.keyboard.up('Alt');
          await idle(page);
        } else if (key.length === 1) {
          await press(page, key);
        } else {
          await press(page, `<${key}>`);
        }
      }
      await page.waitForFunction((want) => document.getElementById('notices').textContent.includes(want),
        { timeout: 20000, polling: 5 }, text);
      if (kind === 'file') assert.match(await page.title(), /^rings\.gif in \/c - PICTORA 2\.1$/);
      await page.close();
    });
  }
});

describe('keys', () => {
  // The browser's names of a key, through the window's keymap, to what the machine gets:
  // a raw key byte, or the page's own codes (-1 the browser keeps it, -2 taken for
  // nothing, 256 a break, 257 full screen, 258 scaling, 259 screenshot, 260 and 261 the
  // next and the previous picture).
  // Modifiers: 1 Shift, 2 Ctrl, 4 Alt, 8 NumLock, 16 AltGr.
  const cases = [
    ['a', 'KeyA', 0, 0x61], ['A', 'KeyA', 1, 0x41], ['~', 'Backquote', 1, 0x7e],
    ['é', 'KeyE', 0, -2], ['Shift', 'ShiftLeft', 1, -2], ['Dead', 'BracketLeft', 0, -2],
    ['Enter', 'Enter', 0, 13], ['Enter', 'NumpadEnter', 0, 13], ['Escape', 'Escape', 0, 27],
    ['Backspace', 'Backspace', 0, 8], ['Tab', 'Tab', 0, 9],
    ['ArrowUp', 'ArrowUp', 0, 0xa5], ['ArrowDown', 'ArrowDown', 0, 0xa6],
    ['ArrowRight', 'ArrowRight', 0, 0xa7], ['ArrowLeft', 'ArrowLeft', 0, 0xa8],
    ['Home', 'Home', 0, 0xa9], ['Home', 'Home', 1, 0xe9], ['End', 'End', 0, 0x96],
    ['Insert', 'Insert', 0, 0xa3], ['Delete', 'Delete', 0, 0xe3],
    ['F1', 'F1', 0, 0x97], ['F5', 'F5', 0, 0x9b], ['F12', 'F12', 0, 0xa2], ['F5', 'F5', 1, 0xdb],
    ['1', 'Digit1', 4, 0x97], ['0', 'Digit0', 4, 0x96], ['¡', 'Digit1', 4, 0x97],
    ['c', 'KeyC', 2, 3], ['[', 'BracketLeft', 2, 27], ['@', 'KeyQ', 2 | 4 | 16, 0x40],
    ['1', 'Numpad1', 8, 0x31], ['End', 'Numpad1', 0, 0x96], ['ArrowUp', 'Numpad8', 0, 0xa5],
    ['Pause', 'Pause', 0, 256], ['Enter', 'Enter', 4, 257], ['f', 'KeyF', 4, 258],
    ['s', 'KeyS', 4, 259], ['x', 'KeyX', 4, -2],
    ['ArrowRight', 'ArrowRight', 4, 260], ['ArrowLeft', 'ArrowLeft', 4, 261],
  ];
  test('the window\'s keymap, from the browser\'s key names', async () => {
    const page = await openPage();
    const got = await page.evaluate((list) => {
      const M = window.pictoraPage.state.machine;
      const text = (t) => {
        const size = M.lengthBytesUTF8(t) + 1, at = M._malloc(size);
        M.stringToUTF8(t, at, size);
        return at;
      };
      return list.map(([key, code, modifiers]) => {
        const k = text(key), c = text(code);
        const result = M._WebKey(k, c, modifiers, 0);
        M._free(k);
        M._free(c);
        return result;
      });
    }, cases);
    cases.forEach(([key, code, modifiers, want], i) =>
      assert.equal(got[i], want, `${key} (${code}, modifiers ${modifiers})`));
    await page.close();
  });
});

describe('the next picture with one key', () => {
  // Alt+Right from the list: the moves and Enter, typed for the user (RINGS asks its first
  // question); Alt+Left from there: Esc for each question and the drawing, the move back,
  // Enter (PLASMA, drawn at once). The program sees what those keys give natively.
  test('Alt+Right and Alt+Left', async () => {
    const samples = Object.fromEntries(fs.readdirSync(samplesDir).filter((n) => n.endsWith('.gif'))
      .map((n) => [n, path.join(samplesDir, n)]));
    const root = makeDrive('next-picture', samples);
    const page = await openPage();
    const alt = async (key) => {
      await page.keyboard.down('Alt');
      await page.keyboard.press(key);
      await page.keyboard.up('Alt');
      await idle(page);
    };
    await alt('ArrowRight');
    await expectSameDisplay(page, nativeShot(root, '.', '<Right><Enter>'));
    await alt('ArrowLeft');
    await expectSameDisplay(page, nativeShot(root, '.', '<Enter>'));
    // The first picture's previous: the bell, and nothing else.
    const bells = await page.evaluate(() => window.pictoraPage.state.timing.bells);
    await press(page, '<Enter>');
    await alt('ArrowLeft');
    assert.equal(await page.evaluate(() => window.pictoraPage.state.timing.bells), bells + 1);
    await expectSameDisplay(page, nativeShot(root, '.', ''));
    await page.close();
  });
});

describe('drawing', () => {
  // The slow picture, its two questions answered.
  async function startSlowDrawing(name) {
    const root = makeDrive(name, { 'slow.gif': slowPicture() });
    const page = await openPage(20);
    await open(page, '#files', [path.join(root, 'slow.gif')]);
    await press(page, '<Enter>y');
    await page.keyboard.type('y');
    return { root, page };
  }

  test('the picture shows as it is drawn, a frame at a time', async () => {
    const { page } = await startSlowDrawing('progress');
    await idle(page);
    const t = await page.evaluate(() => window.pictoraPage.state.timing);
    const during = t.paintedAt.filter((at) => at > t.keyTakenAt && at < t.bellAt);
    assert.ok(during.length >= 2, `${during.length} frames shown in ${t.bellAt - t.keyTakenAt} ms`);
    // On animation frames, one at a time.
    for (let i = 1; i < during.length; ++i) assert.ok(during[i] > during[i - 1]);
    await page.close();
  });

  test('Escape cuts the drawing short', async () => {
    const root = makeDrive('escape', { 'slow.gif': slowPicture() });
    const page = await openPage(20);
    await open(page, '#files', [path.join(root, 'slow.gif')]);
    await press(page, '<Enter>y');
    const bells = await page.evaluate(() => window.pictoraPage.state.timing.bells);
    // Escape pressed in the page as soon as a frame of the drawing has been shown: from
    // outside, the key could come too late on a busy machine.
    await page.evaluate(() => {
      const { state } = window.pictoraPage;
      const painted = state.timing.paints;
      const watch = () => {
        if (state.keys.length === 0 && state.timing.paints > painted) {
          document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape' }));
        } else {
          requestAnimationFrame(watch);
        }
      };
      requestAnimationFrame(watch);
    });
    await page.keyboard.type('y');
    await page.waitForFunction(() => window.pictoraPage.state.timing.paints > 0 &&
      window.pictoraPage.state.keys.length === 0 && window.pictoraPage.idle(), { polling: 5 });
    await idle(page);
    assert.equal(await page.evaluate(() => window.pictoraPage.state.timing.bells), bells, 'no bell');
    // Back at the list, as after a whole picture.
    await expectSameDisplay(page, nativeShot(root, '.', '<Enter>yy<Esc>'));
    await page.close();
  });
});

describe('screenshots, ends and the start again', () => {
  test('Alt+S and the button download the exact display and the 4:3 picture', async () => {
    const root = makeDrive('shots', Object.fromEntries(fs.readdirSync(samplesDir)
      .filter((n) => n.endsWith('.gif')).map((n) => [n, path.join(samplesDir, n)])));
    const downloads = fs.mkdtempSync(path.join(scratch, 'downloads-'));
    const page = await openPage();
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    // The desktop's names: pictora-YYYYMMDD-HHMMSS[-N].png and the same with -4x3.
    const taken = new Set();
    const nextPair = async () => {
      for (let i = 0; i < 400; ++i) {
        const names = fs.readdirSync(downloads).filter((n) => !taken.has(n));
        const display = names.find((n) => /^pictora-\d{8}-\d{6}(-\d+)?\.png$/.test(n));
        const view = display && names.find((n) => n === display.replace('.png', '-4x3.png'));
        if (view) {
          taken.add(display).add(view);
          return [fs.readFileSync(path.join(downloads, display)), fs.readFileSync(path.join(downloads, view))];
        }
        await new Promise((r) => setTimeout(r, 25));
      }
      assert.fail(`no screenshot pair among ${fs.readdirSync(downloads)}`);
    };
    const samePixels = (a, b) => page.evaluate(async (x, y) => {
      const decode = async (base64) => {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        const bitmap = await createImageBitmap(new Blob([bytes]),
          { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
        const c = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
        c.drawImage(bitmap, 0, 0);
        return c.getImageData(0, 0, bitmap.width, bitmap.height).data;
      };
      const [p, q] = [await decode(x), await decode(y)];
      let differing = 0;
      for (let i = 0; i < p.length; ++i) if (p[i] !== q[i]) ++differing;
      return p.length === q.length ? differing : -1;
    }, a.toString('base64'), b.toString('base64'));

    const cases = [
      { how: 'Alt+S on the list', keys: '', take: async () => {
        await page.keyboard.down('Alt');
        await page.keyboard.press('s');
        await page.keyboard.up('Alt');
      }, size: [640, 225] },
      { how: 'the button on the interlaced display', keys: '<Right><Enter>y',
        take: () => page.click('#screenshot'), size: [640, 450] },
    ];
    let typed = '';
    for (const { how, keys, take, size } of cases) {
      await press(page, keys);
      typed += keys;
      await take();
      const [display, view] = await nextPair();
      assert.deepEqual(pngSize(display), size, how);
      assert.equal(await samePixels(display, nativeShot(root, '.', typed)), 0, `${how}: the display`);
      assert.deepEqual(pngSize(view), [1280, 960], how);
      assert.equal(await samePixels(view, nativeShot(root, '.', typed, 'view')), 0, `${how}: 4:3`);
    }
    await page.close();
  });

  test('Alt+Enter and the button put the screen in full screen and back', async () => {
    const page = await openPage();
    const full = () => page.evaluate(() => document.fullscreenElement?.id || '');
    await page.keyboard.down('Alt');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Alt');
    await page.waitForFunction(() => document.fullscreenElement !== null, { timeout: 5000 });
    assert.equal(await full(), 'stage');
    // Alt+Enter is the page's: the program saw no key.
    assert.equal(await page.evaluate(() => window.pictoraPage.idle()), true);
    await page.keyboard.down('Alt');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Alt');
    await page.waitForFunction(() => document.fullscreenElement === null, { timeout: 5000 });
    await page.click('#fullscreen');
    await page.waitForFunction(() => document.fullscreenElement !== null, { timeout: 5000 });
    await page.close();
  });

  const ends = [
    { name: 'Ctrl+C is a user break', keys: async (page) => {
      await page.keyboard.down('Control');
      await page.keyboard.press('c');
      await page.keyboard.up('Control');
    }, code: 35, again: async (page) => page.click('#restart') },
    { name: 'F0 ends the program', keys: async (page) => page.keyboard.press('End'), code: 0,
      again: async (page) => page.keyboard.press('Enter') },
    { name: 'the key bar\'s F0 ends the program', keys: async (page) => page.click('#keys [data-key=End]'),
      code: 0, again: async (page) => page.click('#restart') },
  ];
  for (const { name, keys, code, again } of ends) {
    test(`${name}, and the page starts it again`, async () => {
      const page = await openPage();
      await keys(page);
      await page.waitForFunction(() => !window.pictoraPage.state.running, { timeout: 20000 });
      assert.equal(await page.evaluate(() => window.pictoraPage.state.exitCode), code);
      assert.equal(await page.$eval('#ended', (e) => e.hidden), false);
      await again(page);
      await idle(page);
      assert.equal(await page.$eval('#ended', (e) => e.hidden), true);
      // The samples again, as at the first start.
      const samples = makeDrive(`ends-samples-${code}`, Object.fromEntries(fs.readdirSync(samplesDir)
        .filter((n) => n.endsWith('.gif')).map((n) => [n, path.join(samplesDir, n)])));
      await expectSameDisplay(page, nativeShot(samples, '.', ''));
      await page.close();
    });
  }

  test('nothing is fetched but the page\'s own files', () => {
    const own = new Set(['/', '/pictora.js', '/pictora.wasm', '/favicon.ico']);
    for (const request of requests) {
      const [method, where] = request.split(' ');
      assert.equal(method, 'GET', request);
      assert.ok(own.has(where) || where.startsWith('/samples/'), request);
    }
  });
});

// Measured, not judged: the size to download, the time to the first list, the 640 x 480
// picture's drawing time; and the page's screenshot for the README.
describe('measurements', () => {
  test('size, first list, drawing time', async () => {
    const gz = (name) => zlib.gzipSync(fs.readFileSync(path.join(pageDir, name)), { level: 9 }).length;
    const size = gz('pictora.wasm') + gz('pictora.js');
    const firstList = [], drawing = [], again = [];
    const draw = async (page) => {
      await press(page, '<Enter>');
      await page.keyboard.type('y');
      await idle(page);
      const t = await page.evaluate(() => window.pictoraPage.state.timing);
      await press(page, '<Enter>');
      return t.bellAt - t.keyTakenAt;
    };
    let page;
    for (let i = 0; i < 5; ++i) {
      page = await openPage();
      firstList.push(await page.evaluate(() => window.pictoraPage.state.timing.firstListAt));
      // The first picture a second after the list, as a person would pick it.
      await press(page, '<Right>');
      await new Promise((r) => setTimeout(r, 1000));
      drawing.push(await draw(page));
      if (i < 4) await page.close();
    }
    for (let i = 0; i < 5; ++i) again.push(await draw(page));
    await press(page, '<Enter>');
    await page.keyboard.type('y');
    await idle(page);
    await page.screenshot({ path: path.join(outDir, 'page-rings.png') });
    await press(page, '<Enter>');
    await page.screenshot({ path: path.join(outDir, 'page-list.png') });
    await page.close();
    const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
    const report = { compressedBytes: size, firstListMs: median(firstList), drawing640x480Ms: median(drawing),
      drawnAgainMs: median(again), firstListRuns: firstList, drawingRuns: drawing, drawnAgainRuns: again };
    // The same span natively, measured now on the same machine, by the benchmark.
    const bench = process.env.PICTORA_BENCH_BIN || path.join(path.dirname(program), '../bench/pictora_bench');
    if (fs.existsSync(bench)) {
      const runs = JSON.parse(execFileSync(bench, ['--benchmark_filter=DrawKeyToBell640x480',
        '--benchmark_repetitions=5', '--benchmark_format=json'], { encoding: 'utf8' })).benchmarks
        .filter((b) => b.run_type === 'iteration').map((b) => b.real_time);
      report.nativeDrawing640x480Ms = median(runs);
      report.drawingAgainstNative = report.drawing640x480Ms / report.nativeDrawing640x480Ms;
    }
    fs.writeFileSync(path.join(outDir, 'measurements.json'), `${JSON.stringify(report, null, 2)}\n`);
    console.log(`page: ${(size / 1024).toFixed(1)} KiB compressed, first list ${report.firstListMs.toFixed(0)} ms, ` +
      `640 x 480 drawn in ${report.drawing640x480Ms.toFixed(1)} ms` +
      (report.nativeDrawing640x480Ms ? ` (native ${report.nativeDrawing640x480Ms.toFixed(1)} ms)` : ''));
    assert.ok(size < 400 * 1024, `${size} bytes compressed`);
  });
});
