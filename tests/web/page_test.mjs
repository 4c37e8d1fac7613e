// The page in a real browser: Debian's headless Chromium at a phone's
// viewport (390 x 844 CSS pixels, 3 device pixels each, touch) opens the
// page from a local server, taps PLAY, plays a level by touch swipes to the
// score window, reloads and finds the progress kept, turns the music off in
// the settings, closes the tab and opens the page again with the network
// gone (the service worker's offline copy), and once without IndexedDB. Every step leaves a screenshot in the output
// folder; the frame times over the level and the compressed download size
// are reported.
//
//   node page_test.mjs --page DIR --out DIR [--chromium PATH] [--trace FILE]
//
// The chromium is --chromium, else $CASTING_CHROMIUM, else `chromium` on
// PATH. Nothing is downloaded.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync, brotliCompressSync, constants as zlib } from 'node:zlib';
import { chromium } from 'playwright-core';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, a, i, all) => {
    if (a.startsWith('--')) pairs.push([a.slice(2), all[i + 1]]);
    return pairs;
  }, []));
const pageDir = args.page;
const outDir = args.out;
if (!pageDir || !outDir) {
  console.error('usage: node page_test.mjs --page DIR --out DIR [--chromium PATH]');
  process.exit(2);
}
mkdirSync(outDir, { recursive: true });

function findChromium() {
  const named = args.chromium || process.env.CASTING_CHROMIUM;
  if (named) return named;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`]).toString().trim();
    } catch {}
  }
  throw new Error('no chromium: install Debian\'s chromium (scripts/setup.sh) or set CASTING_CHROMIUM');
}

const failures = [];
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures.push(what);
}

// Every wait is bounded by game events, not by a guess at the machine's
// speed; the bound only stops a run that has gone wrong.
async function until(what, test, seconds = 30) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

function startServer() {
  const server = spawn(process.execPath,
    [new URL('../../scripts/web_server.mjs', import.meta.url).pathname, pageDir, '0'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    server.stdout.on('data', (chunk) => {
      const m = /serving (\S+)/.exec(chunk.toString());
      if (m) resolve({ server, url: m[1] });
    });
    server.on('exit', (code) => reject(new Error(`the server ended (${code})`)));
  });
}

const profile = mkdtempSync(join(tmpdir(), 'casting-chromium-'));
const { server, url: root } = await startServer();
// The page publishes its state for the test only when asked to.
const url = `${root}?watch`;
const context = await chromium.launchPersistentContext(profile, {
  executablePath: findChromium(),
  headless: true,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
  viewport: { width: 390, height: 844 },
  deviceScaleFactor: 3,
  isMobile: true,
  hasTouch: true,
});
const transcript = [];
const problems = [];
let status = 0;
try {
  // A tab of the game; the test closes one and opens another on the way.
  let page;
  let cdp;
  const openTab = async (tab) => {
    page = tab ?? await context.newPage();
    page.on('console', (message) => {
      const text = message.text();
      if (text.startsWith('{')) {
        try {
          transcript.push(JSON.parse(text));
          return;
        } catch {}
      }
      if (message.type() === 'error' || message.type() === 'warning') problems.push(text);
    });
    page.on('pageerror', (e) => failures.push(`page error: ${e.message}`));
    cdp = await context.newCDPSession(page);
  };
  await openTab(context.pages()[0]);
  const state = () => page.evaluate(() => window.Module && Module.castingState);
  const button = async (name) => {
    const s = await state();
    return s && s.buttons.find((b) => b.name === name);
  };
  const touch = (type, x, y) => cdp.send('Input.dispatchTouchEvent', {
    type, touchPoints: type === 'touchEnd' ? [] : [{ x, y, id: 1, radiusX: 4, radiusY: 4 }],
  });
  const tap = async (name) => {
    const b = await until(`the ${name} button`, () => button(name));
    await touch('touchStart', b.x, b.y);
    await touch('touchEnd', b.x, b.y);
  };
  // A finger's swipe across the middle of the picture, one move a frame.
  // With `resting`, a second finger goes down on the picture after the
  // first and stays there until the swipe has ended: a phone in two hands.
  const frame = () => page.evaluate(() => new Promise(requestAnimationFrame));
  const swipe = async (right, resting = false) => {
    const y = 844 * 0.55;
    const from = right ? 195 - 80 : 195 + 80;
    const to = right ? 195 + 80 : 195 - 80;
    const second = { x: 60, y: 760, id: 2, radiusX: 4, radiusY: 4 };
    const points = (x) => [{ x, y, id: 1, radiusX: 4, radiusY: 4 }, ...(resting ? [second] : [])];
    await touch('touchStart', from, y);
    if (resting) {
      await frame();
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: points(from) });
    }
    for (let i = 1; i <= 6; ++i) {
      await frame();
      const x = from + (to - from) * i / 6;
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: points(x) });
    }
    if (resting) {
      // The first finger lifts, the second stays a frame, then lifts too.
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [second] });
      await frame();
    }
    await touch('touchEnd', to, y);
  };
  // Whether the page has moved or zoomed under the fingers.
  const pageMoved = () => page.evaluate(() =>
    window.scrollX !== 0 || window.scrollY !== 0 ||
    (window.visualViewport && window.visualViewport.scale !== 1));
  const startTrace = async () => {
    const events = [];
    const ended = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
    cdp.on('Tracing.dataCollected', (e) => events.push(...e.value));
    await cdp.send('Tracing.start', {
      transferMode: 'ReportEvents',
      traceConfig: {
        includedCategories: ['devtools.timeline', 'disabled-by-default-devtools.timeline',
          'disabled-by-default-devtools.timeline.frame', 'toplevel', 'blink', 'cc', 'v8',
          'blink.user_timing', 'disabled-by-default-v8.cpu_profiler'],
      },
    });
    return {
      stop: async (file) => {
        await cdp.send('Tracing.end');
        await ended;
        writeFileSync(file, JSON.stringify({ traceEvents: events }));
        console.log(`trace of the level: ${file} (${events.length} events)`);
      },
    };
  };
  let shot = 0;
  // A screenshot holds the page's frames up, and so does the test's look at
  // its colours (decoded in the page): the frame record marks both, and the
  // frames across them are not counted.
  const holdFrames = (held) => page.evaluate((h) => { window.castingHeld = h; }, held);
  const screenshot = async (name) => {
    const file = join(outDir, `${String(++shot).padStart(2, '0')}_${name}.png`);
    await holdFrames(true);
    const png = await page.screenshot({ path: file });
    // Decoded by the browser itself: the number of distinct colours.
    const colours = await page.evaluate(async (b64) => {
      const img = new Image();
      img.src = `data:image/png;base64,${b64}`;
      await img.decode();
      const c = new OffscreenCanvas(img.width, img.height);
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      const data = g.getImageData(0, 0, img.width, img.height).data;
      const seen = new Set();
      for (let i = 0; i < data.length && seen.size < 64; i += 4 * 97) {
        seen.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
      }
      return seen.size;
    }, png.toString('base64'));
    await frame();
    await holdFrames(false);
    return { file, colours };
  };
  const checkShot = async (name) => {
    const { file, colours } = await screenshot(name);
    const painted = (await state())?.painted === true;
    check(painted && colours > 8,
      `screenshot ${file} shows the game's picture (${colours} colours sampled)`);
  };
  const stored = (key) => transcript.filter((e) => e.type === 'store' && e.key === key);

  // ---- the main menu ----
  await page.goto(url);
  await until('the main menu', async () => (await state())?.booted && await button('PlayButton'));
  await checkShot('main_menu');
  // What the browser says about putting the page on the home screen.
  const manifest = await cdp.send('Page.getAppManifest');
  const installable = await cdp.send('Page.getInstallabilityErrors');
  const manifestProblems = (manifest.errors ?? []).map((e) => e.message);
  const installProblems = (installable.installabilityErrors ?? []).map((e) => e.errorId);
  check(manifest.url && manifestProblems.length === 0 && installProblems.length === 0,
    `the page installs as a home-screen app (manifest problems: ${manifestProblems.join('; ') || 'none'}; ` +
    `installability: ${installProblems.join(', ') || 'no errors'})`);

  // ---- a level, by touch ----
  // Each frame's time, and what the game's frame before it spent: its whole
  // work, its drawing, the Canvas calls run and the state published, and
  // the browser's calls the painter made (their milliseconds, how many).
  // Registered after the game's own frame callback, so it runs after it.
  await page.evaluate(() => {
    // The browser's tasks over 50 ms, frames or not (an event handler).
    window.castingLongTasks = [];
    new PerformanceObserver((list) => {
      for (const t of list.getEntries()) {
        window.castingLongTasks.push({ at: t.startTime, ms: t.duration, frame: window.castingFrames.length });
      }
    }).observe({ type: 'longtask' });
    window.castingFrames = [];
    window.castingWork = [];
    // A page built before these were published counts none of them.
    const part = (n) => (Module._casting_frame_part_ms ? Module._casting_frame_part_ms(n) : 0);
    let last = { ...Module.castingCanvasStats };
    const record = (t) => {
      const stats = Module.castingCanvasStats ?? {};
      const browser = {};
      for (const k of Object.keys(stats)) browser[k] = stats[k] - last[k];
      last = { ...stats };
      window.castingFrames.push(window.castingHeld ? -1 : t);
      window.castingWork.push(window.castingHeld ? null : {
        work: Module._casting_frame_work_ms(),
        render: part(0),
        present: part(1),
        publish: part(2),
        browser,
      });
      if (window.castingFrames.length < 100000) requestAnimationFrame(record);
    };
    requestAnimationFrame(record);
  });
  // With --trace FILE, Chromium's own record of the level (open it in the
  // DevTools performance panel or Perfetto): where the browser's time goes.
  const tracing = args.trace ? await startTrace() : null;
  await tap('PlayButton');
  await until('the level to start', async () => {
    const s = await state();
    return s.clipboard && s.buttons.every((b) => b.name !== 'PlayButton');
  }, 10);
  check(true, 'PLAY tapped: the level started');
  const audio = (await state()).audio;
  await until('the music to play', () => page.evaluate(() => Module.castingAudible() > 0), 5);
  check(audio === 'running', `the first tap started the sound (audio context ${audio || 'none'}) and the music plays`);
  let swipes = 0;
  let midShot = false;
  for (;;) {
    const s = await until('the game to take a swipe or end the level',
      async () => { const s = await state(); return (s.swipeReady || s.levelDecided) && s; });
    if (s.levelDecided) break;
    // The first level is a tutorial, which takes only the swipe its prompt
    // shows; elsewhere every candidate is accepted and the first actor
    // hired, and any hire ends the level with the score window.
    if (!midShot) {
      midShot = true;
      await checkShot('level_first_candidate');
    }
    await swipe(s.tutorialSwipe !== 'left', swipes === 1);
    ++swipes;
    await until('the swipe to be taken', async () => !(await state()).swipeReady, 10);
    if (swipes > 40) throw new Error('the level did not end after 40 swipes');
  }
  if (tracing) await tracing.stop(args.trace);
  const frames = await page.evaluate(() => window.castingFrames.slice());
  const work = await page.evaluate(() => window.castingWork.slice());
  const longTasks = await page.evaluate(() => window.castingLongTasks.slice());
  await page.evaluate(() => { window.castingFrames.length = 100000; });
  await until('the score window', () => button('NextButton'), 15);
  await checkShot('score_window');
  check(swipes >= 2, `the level was played by ${swipes} touch swipes, one with a second finger down`);
  // A double tap and a long press on the picture: neither zooms nor scrolls.
  for (let i = 0; i < 2; ++i) {
    await touch('touchStart', 200, 300);
    await touch('touchEnd', 200, 300);
  }
  await touch('touchStart', 200, 300);
  await new Promise((r) => setTimeout(r, 800));
  await touch('touchEnd', 200, 300);
  check(!(await pageMoved()), 'swipes, a double tap and a long press neither scroll nor zoom the page');
  await until('the level\'s progress to be stored',
    async () => stored('LevelScore0').length > 0 && (await state()).storing === 0, 10);
  const score = stored('LevelScore0').at(-1).value;
  check(score >= 1 && score <= 3, `the score was reported stored: LevelScore0 = ${score}`);
  // What the game called stored is in the browser's database.
  const inDatabase = await page.evaluate(() => new Promise((resolve, reject) => {
    const open = indexedDB.open('casting');
    open.onsuccess = () => {
      const get = open.result.transaction('entries').objectStore('entries').get('LevelScore0');
      get.onsuccess = () => { resolve(get.result); open.result.close(); };
      get.onerror = () => reject(get.error);
    };
    open.onerror = () => reject(open.error);
  }));
  check(inDatabase && inDatabase.value === score,
    `IndexedDB holds LevelScore0 = ${inDatabase && inDatabase.value}`);

  // ---- a hidden tab pauses the game and its sound ----
  const setHidden = (hidden) => page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    Object.defineProperty(document, 'visibilityState', { configurable: true,
      get: () => (h ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  const gameTime = () => page.evaluate(() => Module._casting_game_time());
  await setHidden(true);
  const hiddenAt = await gameTime();
  for (let i = 0; i < 10; ++i) await frame();
  const stillAt = await gameTime();
  const suspended = await page.evaluate(() => Module.castingAudioSuspended);
  await setHidden(false);
  await until('the game to go on', async () => (await gameTime()) > stillAt, 5);
  check(stillAt === hiddenAt && suspended === true &&
    !(await page.evaluate(() => Module.castingAudioSuspended)),
  `hidden, the game clock stood at ${hiddenAt.toFixed(3)} s over 10 frames with the sound suspended; shown, both went on`);

  // ---- the network: the page's HTTP transport over fetch ----
  const fetchThrough = async (address) => {
    const n = await page.evaluate((a) => {
      const size = Module.lengthBytesUTF8(a) + 1;
      const text = Module._malloc(size);
      Module.stringToUTF8(a, text, size);
      const id = Module._casting_fetch(text);
      Module._free(text);
      return id;
    }, address);
    return until(`the answer from ${address}`, async () => {
      const text = await page.evaluate((i) => Module.UTF8ToString(Module._casting_fetch_result(i)), n);
      return text ? JSON.parse(text) : null;
    }, 10);
  };
  const manifestText = readFileSync(join(pageDir, 'manifest.webmanifest'), 'utf8');
  const got = await fetchThrough(`${root}manifest.webmanifest`);
  const missing = await fetchThrough(`${root}no-such-file`);
  const large = await fetchThrough(`${root}casting.js`);
  const refused = await fetchThrough('file:///etc/passwd');
  // Another origin (the same server by another name), which sends no CORS
  // headers: the browser keeps its reply from the page.
  const foreignOrigin = root.replace('127.0.0.1', 'localhost').replace(/\/$/, '');
  const foreign = await fetchThrough(`${foreignOrigin}/manifest.webmanifest`);
  check(got.status === 200 && got.error === '' && got.body === manifestText &&
    missing.status === 404 && missing.error === 'HTTP status 404' &&
    /larger than 4096 bytes/.test(large.error) && refused.status === 0 && refused.error !== '',
  `fetch: a file (${got.status}, ${got.body.length} bytes), a missing one ("${missing.error}"), ` +
    `one over the cap ("${large.error}"), a refused address ("${refused.error}")`);
  check(foreign.status === 0 && foreign.error.includes(foreignOrigin) && /CORS/.test(foreign.error),
    `a service that does not let the page read it ends at once, saying so: "${foreign.error}"`);

  // ---- the progress survives a reload ----
  const progressOf = () => page.evaluate(() => {
    const text = Module.UTF8ToString(Module._casting_progress());
    return JSON.parse(text);
  });
  await page.reload();
  await until('the main menu after the reload',
    async () => (await state())?.booted && await button('PlayButton'));
  const progress = await progressOf();
  check(progress.LevelScore0 === score, `after the reload the game reads LevelScore0 = ${progress.LevelScore0}`);
  await checkShot('after_reload');

  // ---- music off in the settings ----
  const musicBefore = transcript.filter((e) => e.type === 'store' && e.key === 'Music').length;
  await tap('SettingsButton');
  await until('the settings', () => button('MusicToggle'), 10);
  await checkShot('settings');
  await tap('MusicToggle');
  await until('the music switch to be stored',
    () => transcript.filter((e) => e.type === 'store' && e.key === 'Music').length > musicBefore, 10);
  const music = transcript.filter((e) => e.type === 'store' && e.key === 'Music').at(-1).value;
  check(music === 0, `music switched off and stored: Music = ${music}`);
  // The switch's click may still be sounding; then nothing does.
  await until('silence', () => page.evaluate(() => Module.castingAudible() === 0), 5);
  check(true, 'with the music off nothing sounds');
  await checkShot('music_off');

  // ---- the tab closed, and the page opened again offline ----
  await until('the service worker', () => page.evaluate(async () =>
    !!(await navigator.serviceWorker.ready).active), 10);
  await page.close();
  await context.setOffline(true);
  await openTab();
  await page.goto(url);
  await until('the main menu offline',
    async () => (await state())?.booted && await button('PlayButton'));
  const kept = await progressOf();
  check(kept.Music === 0 && kept.LevelScore0 === score,
    'with the tab closed and the network gone the page opens from the service worker, progress and music switch kept');
  await context.setOffline(false);

  // ---- no database: the game plays and says its progress is not saved ----
  await page.close();
  await openTab();
  await page.addInitScript(() => {
    Object.defineProperty(window, 'indexedDB', { get: () => { throw new Error('blocked by the test'); } });
  });
  const troublesBefore = transcript.filter((e) => e.type === 'store_error').length;
  await page.goto(url);
  await until('the main menu without a database',
    async () => (await state())?.booted && await button('PlayButton'));
  const troubles = transcript.filter((e) => e.type === 'store_error').slice(troublesBefore);
  check(troubles.length > 0 && troubles.every((e) => e.kind && e.message.includes('database')),
    `without IndexedDB the game still plays and reports ${troubles.length} store troubles, ` +
    `the first: "${troubles[0] && troubles[0].message}"`);

  // ---- a computer's keyboard: arrows swipe, Escape goes back, Tab and Enter press ----
  await tap('PlayButton');
  const ready = await until('the first candidate',
    async () => { const s = await state(); return s.swipeReady && s; }, 10);
  const decisionsBefore = transcript.filter((e) => e.type === 'log' && e.line === 'ENTRA 0').length;
  await page.keyboard.press(ready.tutorialSwipe === 'left' ? 'ArrowLeft' : 'ArrowRight');
  await until('the arrow\'s swipe to be taken', () =>
    transcript.filter((e) => e.type === 'log' && e.line === 'ENTRA 0').length > decisionsBefore, 10);
  await page.keyboard.press('Escape');
  await until('the main menu after Escape', () => button('PlayButton'), 10);
  check(true, 'an arrow key swiped the candidate and Escape went back to the main menu');
  // Tab walks the focus over the menu's buttons (its ring drawn round the
  // focused one), round to the first again; Enter presses the focused one.
  const seen = [];
  for (let i = 0; i < 12; ++i) {
    await page.keyboard.press('Tab');
    const f = await until('a focused button', async () => {
      const s = await state();
      return s.focus && s.focus !== seen.at(-1) && s.focus;
    }, 5);
    if (seen.includes(f)) break;
    seen.push(f);
  }
  const menu = (await state()).buttons.map((b) => b.name);
  check(seen.length === new Set(menu).size && seen.every((n) => menu.includes(n)),
    `Tab went round every button of the menu: ${seen.join(', ')}`);
  while ((await state()).focus !== 'PlayButton') {
    const before = (await state()).focus;
    await page.keyboard.press('Tab');
    await until('the focus to move', async () => (await state()).focus !== before, 5);
  }
  await checkShot('play_focused');
  await page.keyboard.press('Enter');
  // The focus goes in the frame after its button's screen closed.
  await until('the level after Enter, without the focus', async () => {
    const s = await state();
    return s.clipboard && s.buttons.every((b) => b.name !== 'PlayButton') && s.focus === '';
  }, 10);
  check(true, 'Enter on the focused PLAY started the level, and the focus went with the menu');

  // ---- what it costs ----
  // An interval ends the frame whose work came before it: a frame of long
  // work holds the next one back.
  const intervals = [];
  for (let i = 1; i < frames.length; ++i) {
    if (frames[i] >= 0 && frames[i - 1] >= 0) {
      intervals.push({ ms: frames[i] - frames[i - 1], at: i - 1 });
    }
  }
  const byLength = intervals.slice().sort((a, b) => a.ms - b.ms);
  if (byLength.length > 0) {
    const q = (f) => byLength[Math.min(byLength.length - 1, Math.floor(byLength.length * f))].ms;
    const worst = byLength.at(-1);
    console.log(`frames over the level: ${byLength.length}, median ${(1000 / q(0.5)).toFixed(1)} fps ` +
      `(${q(0.5).toFixed(1)} ms), 99th percentile ${q(0.99).toFixed(1)} ms, ` +
      `worst frame ${worst.ms.toFixed(1)} ms (frame ${worst.at} of ${frames.length})`);
    // Where the slowest frames' time went.
    const ms = (v) => v.toFixed(1);
    for (const slow of byLength.slice(-3).reverse()) {
      const w = work[slow.at];
      const b = w.browser;
      console.log(`  frame ${slow.at}: ${ms(slow.ms)} ms; the game's work ${ms(w.work)} ms: ` +
        `drawing ${ms(w.render)} (text measured ${b.measures}x in ${ms(b.measure)}, ` +
        `pixels put ${b.puts}x in ${ms(b.put)}, read ${b.gets}x in ${ms(b.get)}, tinted ${b.tints}x in ${ms(b.tint)}), ` +
        `the rest of the step ${ms(w.work - w.render - w.present - w.publish)}, ` +
        `present ${ms(w.present)}, published ${ms(w.publish)}; Canvas calls run ${b.runs}x in ${ms(b.run)}; ` +
        `${b.canvases} canvases and ${b.layers} layers made`);
    }
  }
  const total = {};
  for (const w of work) {
    if (w) for (const [k, v] of Object.entries(w.browser)) total[k] = (total[k] ?? 0) + v;
  }
  console.log(`the painter's browser calls over the level: ${total.runs} runs of Canvas calls in ` +
    `${total.run?.toFixed(0)} ms, ${total.measures} texts measured in ${total.measure?.toFixed(0)} ms, ` +
    `${total.canvases} canvases and ${total.layers} layers made, ${total.gets} reads, ${total.tints} tints`);
  // Reported a little after they end: one next to held frames was the
  // test's screenshot.
  const byTest = (t) => frames.slice(Math.max(t.frame - 4, 0), t.frame + 1).includes(-1);
  const tasks = longTasks.filter((t) => !byTest(t));
  console.log(`the browser's tasks over 50 ms (screenshots left out): ` +
    `${tasks.map((t) => `${t.ms.toFixed(0)} ms at frame ${t.frame}`).join(', ') || 'none'}`);
  const works = work.filter((w) => w).map((w) => w.work).sort((a, b) => a - b);
  if (works.length > 0) {
    const at = (q) => works[Math.min(works.length - 1, Math.floor(works.length * q))];
    console.log(`the game's work per frame (step, drawing, present): median ${at(0.5).toFixed(1)} ms, ` +
      `95th percentile ${at(0.95).toFixed(1)} ms, worst ${works.at(-1).toFixed(1)} ms`);
  }
  let raw = 0;
  let gz = 0;
  let br = 0;
  for (const file of ['casting.js', 'casting.wasm', 'casting.data']) {
    const bytes = readFileSync(join(pageDir, file));
    raw += bytes.length;
    gz += gzipSync(bytes, { level: 9 }).length;
    br += brotliCompressSync(bytes, { params: { [zlib.BROTLI_PARAM_QUALITY]: 11 } }).length;
  }
  const kb = (n) => `${(n / 1024).toFixed(0)} KiB`;
  console.log(`download (casting.js + casting.wasm + casting.data): ${kb(raw)}, gzip ${kb(gz)}, brotli ${kb(br)}`);
} catch (e) {
  console.log(`FAIL ${e.message}`);
  failures.push(e.message);
} finally {
  writeFileSync(join(outDir, 'transcript.jsonl'), transcript.map((e) => JSON.stringify(e)).join('\n') + '\n');
  await context.close();
  server.kill();
  rmSync(profile, { recursive: true, force: true });
}
for (const p of problems) console.log(`page: ${p}`);
if (failures.length > 0) {
  console.log(`${failures.length} check(s) failed; screenshots and transcript in ${outDir}`);
  status = 1;
}
process.exit(status);
