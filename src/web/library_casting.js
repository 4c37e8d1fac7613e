// The browser's side of the page build: the progress database, Web Audio,
// fetch and new tabs. The C++ side calls these functions and polls for what
// finished once a frame, so that nothing of the game runs from a promise.
mergeInto(LibraryManager.library, {
  // A new malloc'ed UTF-8 copy, which the C++ side frees.
  $castingString__deps: ['malloc'],
  $castingString: function (text) {
    const size = lengthBytesUTF8(text) + 1;
    const out = _malloc(size);
    stringToUTF8(text, out, size);
    return out;
  },

  // ---- progress: IndexedDB -------------------------------------------------

  // The page opens the database and reads every entry before main() runs
  // (see shell.html), so that the game's first read finds the saved values.
  $CastingStore: {
    db: null,
    problem: '',
    loaded: [],
    finished: [],
  },

  casting_store_problem__deps: ['$castingString', '$CastingStore'],
  casting_store_problem: function () {
    return CastingStore.db ? 0 : castingString(CastingStore.problem || 'no IndexedDB');
  },

  casting_store_loaded__deps: ['$castingString', '$CastingStore'],
  casting_store_loaded: function () {
    return castingString(JSON.stringify(CastingStore.loaded));
  },

  // One batch in one read-write transaction. 'strict' durability: complete
  // fires only once the data has been flushed to the disk, which is when the
  // game may call the batch stored.
  casting_store_write__deps: ['$CastingStore'],
  casting_store_write: function (batch, json) {
    const entries = JSON.parse(UTF8ToString(json));
    const finish = (error) => CastingStore.finished.push({ batch: batch, error: error });
    let tx;
    try {
      tx = CastingStore.db.transaction('entries', 'readwrite', { durability: 'strict' });
      const entriesStore = tx.objectStore('entries');
      for (const entry of entries) {
        entriesStore.put(entry);
      }
    } catch (e) {
      finish(String(e && e.message || e));
      return;
    }
    tx.oncomplete = () => finish('');
    tx.onabort = () => finish(String(tx.error && tx.error.message || 'transaction aborted'));
  },

  // The next ended batch: its number, and its error (0 when it committed).
  casting_store_next_finished__deps: ['$castingString', '$CastingStore'],
  casting_store_next_finished: function (errorOut) {
    const done = CastingStore.finished.shift();
    if (!done) {
      return 0;
    }
    HEAP32[errorOut >> 2] = done.error ? castingString(done.error) : 0;
    return done.batch;
  },

  // ---- sound: Web Audio ----------------------------------------------------

  // The first audio context of a page waits, inside the tap that makes it,
  // for the browser to start its audio service (80 ms on this machine's
  // Chromium): asking for the audio devices at load starts it beforehand,
  // without a context and without blocking.
  $CastingAudio__postset:
      "if (typeof navigator !== 'undefined' && navigator.mediaDevices && " +
      "navigator.mediaDevices.enumerateDevices) { " +
      "navigator.mediaDevices.enumerateDevices().catch(function () {}); }",
  $CastingAudio: {
    context: null,
    // Plain objects: the library's values are written into the program as
    // source text, which a Map does not survive.
    buffers: {},
    sources: {},
    suspended: false,
    unlocked: false,
    // Loops asked for before the first tap (the music), by source; they
    // start when the context does.
    waiting: {},
    // Made only inside the first gesture: a context made before it starts
    // suspended and the browser warns.
    get: function () {
      if (!CastingAudio.context && CastingAudio.unlocked) {
        const Context = window.AudioContext || window.webkitAudioContext;
        if (!Context) {
          return null;
        }
        CastingAudio.context = new Context();
      }
      return CastingAudio.context;
    },
    // Keyed by the clip's address: the game's clips live as long as the
    // session, and a clip of another length at a reused address is made anew.
    buffer: function (clip, samples, frames, rate, channels) {
      let buffer = CastingAudio.buffers[clip];
      if (buffer && buffer.length === frames) {
        return buffer;
      }
      const ctx = CastingAudio.get();
      buffer = ctx.createBuffer(channels, frames, rate);
      const interleaved = HEAPF32.subarray(samples >> 2, (samples >> 2) + frames * channels);
      for (let c = 0; c < channels; ++c) {
        const data = buffer.getChannelData(c);
        for (let i = 0; i < frames; ++i) {
          data[i] = interleaved[i * channels + c];
        }
      }
      CastingAudio.buffers[clip] = buffer;
      return buffer;
    },
    start: function (s, offset) {
      const ctx = CastingAudio.context;
      const node = ctx.createBufferSource();
      node.buffer = s.buffer;
      node.loop = s.loop;
      node.connect(s.gain);
      const at = s.loop ? offset % s.buffer.duration : Math.min(offset, s.buffer.duration);
      node.start(0, at);
      // A sound that played to its end is silent; a later pause keeps
      // nothing to resume.
      node.onended = function () {
        if (s.node === node) {
          s.node = null;
        }
      };
      s.node = node;
      s.startedAt = ctx.currentTime - at;
    },
    halt: function (s) {
      if (s.node) {
        try {
          s.node.stop();
        } catch (e) {}
        s.node.disconnect();
        s.node = null;
      }
    },
  },

  casting_audio_play__deps: ['$CastingAudio'],
  casting_audio_play: function (source, clip, samples, frames, rate, channels, from, volume, loop) {
    if (frames <= 0) {
      return;
    }
    const ctx = CastingAudio.get();
    if (!ctx) {
      // A short sound asked for before the first tap would all sound at once
      // when the context starts; only loops wait for it.
      if (loop) {
        CastingAudio.waiting[source] = {
          clip: clip, samples: samples, frames: frames, rate: rate, channels: channels,
          from: from, volume: volume, paused: false,
        };
      }
      return;
    }
    const old = CastingAudio.sources[source];
    if (old) {
      CastingAudio.halt(old);
      old.gain.disconnect();
    }
    const gain = ctx.createGain();
    gain.gain.value = volume;
    gain.connect(ctx.destination);
    const s = {
      buffer: CastingAudio.buffer(clip, samples, frames, rate, channels),
      gain: gain,
      loop: !!loop,
      node: null,
      startedAt: 0,
      pausedAt: -1,
    };
    CastingAudio.sources[source] = s;
    CastingAudio.start(s, from);
  },

  casting_audio_pause__deps: ['$CastingAudio'],
  casting_audio_pause: function (source) {
    if (CastingAudio.waiting[source]) {
      CastingAudio.waiting[source].paused = true;
    }
    const s = CastingAudio.sources[source];
    if (s && s.node) {
      s.pausedAt = CastingAudio.context.currentTime - s.startedAt;
      CastingAudio.halt(s);
    }
  },

  casting_audio_resume__deps: ['$CastingAudio'],
  casting_audio_resume: function (source) {
    if (CastingAudio.waiting[source]) {
      CastingAudio.waiting[source].paused = false;
    }
    const s = CastingAudio.sources[source];
    if (s && !s.node && s.pausedAt >= 0) {
      CastingAudio.start(s, s.pausedAt);
      s.pausedAt = -1;
    }
  },

  casting_audio_stop__deps: ['$CastingAudio'],
  casting_audio_stop: function (source) {
    delete CastingAudio.waiting[source];
    const s = CastingAudio.sources[source];
    if (s) {
      CastingAudio.halt(s);
      s.gain.disconnect();
      delete CastingAudio.sources[source];
    }
  },

  casting_audio_set_volume__deps: ['$CastingAudio'],
  casting_audio_set_volume: function (source, volume) {
    if (CastingAudio.waiting[source]) {
      CastingAudio.waiting[source].volume = volume;
    }
    const s = CastingAudio.sources[source];
    if (s) {
      s.gain.gain.value = volume;
    }
  },

  casting_audio_set_loop__deps: ['$CastingAudio'],
  casting_audio_set_loop: function (source, loop) {
    const s = CastingAudio.sources[source];
    if (s) {
      s.loop = !!loop;
      if (s.node) {
        s.node.loop = s.loop;
      }
    }
  },

  // Browsers start an audio context only inside a user gesture: the platform
  // calls this from the first touch end, click or key.
  casting_audio_unlock__deps: ['$CastingAudio', 'casting_audio_play', 'casting_audio_pause'],
  casting_audio_unlock: function () {
    if (CastingAudio.unlocked) {
      return;
    }
    CastingAudio.unlocked = true;
    // For the page's tests: how many sources sound now.
    Module.castingAudible = function () {
      return Object.values(CastingAudio.sources)
        .filter(function (s) { return s.node && s.gain.gain.value > 0; }).length;
    };
    const ctx = CastingAudio.get();
    if (!ctx) {
      return;
    }
    if (CastingAudio.suspended) {
      ctx.suspend();
    }
    const waiting = CastingAudio.waiting;
    CastingAudio.waiting = {};
    for (const source in waiting) {
      const w = waiting[source];
      _casting_audio_play(Number(source), w.clip, w.samples, w.frames, w.rate, w.channels, w.from,
                          w.volume, 1);
      if (w.paused) {
        _casting_audio_pause(Number(source));
      }
    }
  },

  casting_audio_suspend__deps: ['$CastingAudio'],
  casting_audio_suspend: function (suspended) {
    CastingAudio.suspended = !!suspended;
    Module.castingAudioSuspended = CastingAudio.suspended;
    const ctx = CastingAudio.context;
    if (!ctx) {
      return;
    }
    if (suspended) {
      ctx.suspend();
    } else if (CastingAudio.unlocked) {
      ctx.resume();
    }
  },

  casting_audio_state__deps: ['$castingString', '$CastingAudio'],
  casting_audio_state: function () {
    const ctx = CastingAudio.context;
    return ctx ? castingString(ctx.state) : 0;
  },

  // ---- the network: fetch --------------------------------------------------

  $CastingHttp: {
    requests: {},
  },

  casting_http_start__deps: ['$CastingHttp'],
  casting_http_start: function (id, url, timeoutMs, maxBytes, allowHttp, followRedirects) {
    const r = { done: false, status: 0, error: '', body: null, abort: null };
    CastingHttp.requests[id] = r;
    const controller = typeof AbortController !== 'undefined' ? new AbortController() : null;
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      if (controller) controller.abort();
    }, timeoutMs);
    r.abort = () => {
      clearTimeout(timer);
      if (controller) controller.abort();
    };
    const end = (error) => {
      clearTimeout(timer);
      r.error = error;
      r.done = true;
    };
    const address = UTF8ToString(url);
    fetch(address, {
      method: 'GET',
      redirect: followRedirects ? 'follow' : 'error',
      credentials: 'omit',
      signal: controller ? controller.signal : undefined,
    }).then((response) => {
      r.status = response.status;
      // A redirect may only have led to an address the game could ask for.
      const scheme = new URL(response.url).protocol;
      if (scheme !== 'https:' && !(allowHttp && scheme === 'http:')) {
        end('redirected to a refused scheme ' + scheme);
        return;
      }
      return response.arrayBuffer().then((bytes) => {
        if (bytes.byteLength > maxBytes) {
          end('response body larger than ' + maxBytes + ' bytes');
          return;
        }
        r.body = new Uint8Array(bytes);
        end(response.ok ? '' : 'HTTP status ' + response.status);
      });
    }).catch((e) => {
      if (timedOut) {
        end('timed out');
        return;
      }
      // A refused cross-origin read and a lost network look the same to the
      // page (a TypeError, "Failed to fetch"): say both, and whose it was.
      let origin = '';
      try {
        origin = new URL(address).origin;
      } catch (ignored) {}
      const ours = typeof location !== 'undefined' && location.origin === origin;
      if (e && e.name === 'TypeError' && origin && origin !== 'null') {
        end('no reply from ' + origin + (ours ? ': the page is offline'
          : ': the page is offline, or the service does not let other sites read its ' +
            'replies (CORS)'));
        return;
      }
      end(String(e && e.message || e));
    });
  },

  // -1 while running, else the HTTP status (0 when no reply came).
  casting_http_poll__deps: ['$CastingHttp'],
  casting_http_poll: function (id) {
    const r = CastingHttp.requests[id];
    return !r ? 0 : r.done ? r.status : -1;
  },

  casting_http_error__deps: ['$castingString', '$CastingHttp'],
  casting_http_error: function (id) {
    const r = CastingHttp.requests[id];
    return castingString(r ? r.error : 'unknown request');
  },

  casting_http_body_size__deps: ['$CastingHttp'],
  casting_http_body_size: function (id) {
    const r = CastingHttp.requests[id];
    return r && r.body ? r.body.length : 0;
  },

  casting_http_body_copy__deps: ['$CastingHttp'],
  casting_http_body_copy: function (id, out) {
    const r = CastingHttp.requests[id];
    if (r && r.body) {
      HEAPU8.set(r.body, out);
    }
  },

  casting_http_release__deps: ['$CastingHttp'],
  casting_http_release: function (id) {
    const r = CastingHttp.requests[id];
    if (r && !r.done) {
      r.abort();
    }
    delete CastingHttp.requests[id];
  },

  // ---- the page ------------------------------------------------------------

  // The layout viewport in CSS pixels: what the picture is fitted into.
  casting_viewport_size: function (width, height) {
    HEAPF64[width >> 3] = window.innerWidth;
    HEAPF64[height >> 3] = window.innerHeight;
  },

  // The canvas covers the picture alone (CSS pixels), the page's black
  // background makes the bars, and its backing store has the picture's
  // device pixels, so the painter's screen is shown 1:1.
  casting_place_canvas: function (x, y, width, height, pixelsWide, pixelsHigh) {
    const canvas = Module['canvas'];
    canvas.style.left = x + 'px';
    canvas.style.top = y + 'px';
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
    if (canvas.width !== pixelsWide || canvas.height !== pixelsHigh) {
      canvas.width = pixelsWide;
      canvas.height = pixelsHigh;
    }
  },

  // ---- the device ----------------------------------------------------------

  // Only from a tap's frame: browsers let a page open a tab for a few
  // seconds after a user gesture.
  casting_open_tab: function (url) {
    // With noopener the result is null even when the tab opened, so only a
    // throw (a sandboxed page) counts as refused.
    try {
      window.open(UTF8ToString(url), '_blank', 'noopener,noreferrer');
      return 1;
    } catch (e) {
      return 0;
    }
  },

  // Whether the page was opened to be watched by a test ("?watch"): only
  // then does the game publish its state every frame.
  casting_watched: function () {
    return new URLSearchParams(location.search).has('watch') ? 1 : 0;
  },

  // What the page's tests read: the game's own account of where its
  // buttons are (in CSS pixels of the page) and whether it takes a swipe.
  casting_publish_state: function (json) {
    Module.castingState = JSON.parse(UTF8ToString(json));
  },
});
