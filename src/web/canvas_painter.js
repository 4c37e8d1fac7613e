// The Canvas 2D side of web::CanvasPainter (canvas_painter.cpp): runs the
// queued drawing calls on the page's canvases. The call numbers are the Op
// enumeration of canvas_painter.cpp.
mergeInto(LibraryManager.library, {
  $castingCanvas__postset: "Module['castingCanvasStats'] = castingCanvas.stats;",
  $castingCanvas: {
    canvases: {},   // id -> {canvas, ctx, op, groups: [{canvas, ctx}]}
    current: null,  // the entry the calls draw into
    // What the browser's side costs, for the page's tests: milliseconds and
    // calls of each entry point, and canvases made, since the page opened.
    stats: {run: 0, runs: 0, measure: 0, measures: 0, put: 0, puts: 0, get: 0, gets: 0,
            tint: 0, tints: 0, canvases: 0, layers: 0},

    // `name`: the painter's number for the canvas, or 'group' for a layer.
    // `readOften`: its pixels are read back again and again.
    create: function (w, h, opaque, name, readOften) {
      var canvas;
      if (typeof Module['castingCreateCanvas'] === 'function') {
        canvas = Module['castingCreateCanvas'](w, h, opaque, name);
      } else if (typeof OffscreenCanvas !== 'undefined') {
        canvas = new OffscreenCanvas(w, h);
      } else {
        canvas = document.createElement('canvas');
        canvas.width = w;
        canvas.height = h;
      }
      ++castingCanvas.stats[name === 'group' ? 'layers' : 'canvases'];
      var ctx = canvas.getContext('2d', {alpha: !opaque, willReadFrequently: !!readOften});
      if (opaque && !readOften) {
        ctx.fillStyle = '#000';
        ctx.fillRect(0, 0, w, h);
      }
      return {canvas: canvas, ctx: ctx, groups: [], opaque: opaque, name: name, depth: 0,
              readOften: !!readOften};
    },

    // The drawing state a canvas moved elsewhere carries with it (a layer
    // takes the same, without the clip).
    carried: ['fillStyle', 'strokeStyle', 'lineWidth', 'lineCap', 'lineJoin', 'font',
              'globalCompositeOperation'],

    // The pixels of canvas entry `e`. A canvas read back once is read again
    // (a render target, each picture it takes): after the first read it moves,
    // pixels and drawing state, to a canvas made for reading, so that later
    // reads do not stall a GPU-drawn canvas. Not while a save or a layer is
    // open: their clip could not move with it.
    read: function (e, w, h) {
      var img = e.ctx.getImageData(0, 0, w, h);
      if (e.readOften || e.depth > 0 || e.groups.length > 0) {
        return img;
      }
      var cw = e.canvas.width, ch = e.canvas.height;
      var all = cw === w && ch === h ? img : e.ctx.getImageData(0, 0, cw, ch);
      var moved = castingCanvas.create(cw, ch, e.opaque, e.name, true);
      moved.ctx.putImageData(all, 0, 0);
      moved.ctx.setTransform(e.ctx.getTransform());
      castingCanvas.carried.forEach(function (k) { moved.ctx[k] = e.ctx[k]; });
      e.canvas = moved.canvas;
      e.ctx = moved.ctx;
      e.readOften = true;
      return img;
    },

    // The context drawn into: the innermost group's, else the canvas's.
    ctxOf: function (e) {
      return e.groups.length ? e.groups[e.groups.length - 1].ctx : e.ctx;
    },

    colour: function (r, g, b, a) {
      return 'rgba(' + Math.round(r * 255) + ',' + Math.round(g * 255) + ',' +
             Math.round(b * 255) + ',' + a + ')';
    },

    composite: ['source-over', 'copy', 'destination-out', 'multiply'],
    caps: ['butt', 'round', 'square'],
    joins: ['miter', 'round', 'bevel'],

    // Clear clears whatever the source: an opaque fill under destination-out.
    withOperator: function (e, ctx, draw) {
      if (ctx.globalCompositeOperation !== 'destination-out') {
        draw();
        return;
      }
      var fill = ctx.fillStyle, stroke = ctx.strokeStyle;
      ctx.fillStyle = '#000';
      ctx.strokeStyle = '#000';
      draw();
      ctx.fillStyle = fill;
      ctx.strokeStyle = stroke;
    },

    run: function (calls, count, text) {
      var C = castingCanvas;
      var e = C.current;
      var ctx = e ? C.ctxOf(e) : null;
      var i = 0;
      var str = function () {
        var s = UTF8ToString(text + calls[i], calls[i + 1]);
        i += 2;
        return s;
      };
      var drawn = [];
      while (i < count) {
        var op = calls[i++];
        if (e && !e.drawn && C.draws[op]) {
          e.drawn = true;
          drawn.push(e);
        }
        switch (op) {
          case 0:  // target
            e = C.canvases[calls[i++]];
            ctx = C.ctxOf(e);
            break;
          case 1: ctx.save(); ++e.depth; break;
          case 2: ctx.restore(); e.depth = Math.max(e.depth - 1, 0); break;
          case 3:
            ctx.setTransform(calls[i], calls[i + 1], calls[i + 2], calls[i + 3], calls[i + 4],
                             calls[i + 5]);
            i += 6;
            break;
          case 4: ctx.beginPath(); break;
          case 5: ctx.moveTo(calls[i], calls[i + 1]); i += 2; break;
          case 6: ctx.lineTo(calls[i], calls[i + 1]); i += 2; break;
          case 7:
            ctx.bezierCurveTo(calls[i], calls[i + 1], calls[i + 2], calls[i + 3], calls[i + 4],
                              calls[i + 5]);
            i += 6;
            break;
          case 8:
            ctx.arc(calls[i], calls[i + 1], Math.max(calls[i + 2], 0), calls[i + 3], calls[i + 4],
                    false);
            i += 5;
            break;
          case 9: ctx.rect(calls[i], calls[i + 1], calls[i + 2], calls[i + 3]); i += 4; break;
          case 10: ctx.closePath(); break;
          case 11: {
            var c = C.colour(calls[i], calls[i + 1], calls[i + 2], calls[i + 3]);
            i += 4;
            ctx.fillStyle = c;
            ctx.strokeStyle = c;
            break;
          }
          case 12: {
            var g = calls[i] === 1
                ? ctx.createRadialGradient(calls[i + 1], calls[i + 2], Math.max(calls[i + 3], 0),
                                           calls[i + 4], calls[i + 5], Math.max(calls[i + 6], 0))
                : ctx.createLinearGradient(calls[i + 1], calls[i + 2], calls[i + 4], calls[i + 5]);
            var n = calls[i + 7];
            i += 8;
            for (var k = 0; k < n; ++k, i += 5) {
              g.addColorStop(Math.min(Math.max(calls[i], 0), 1),
                             C.colour(calls[i + 1], calls[i + 2], calls[i + 3], calls[i + 4]));
            }
            ctx.fillStyle = g;
            ctx.strokeStyle = g;
            break;
          }
          case 13: ctx.lineWidth = calls[i++]; break;
          case 14: ctx.lineCap = C.caps[calls[i++]]; break;
          case 15: ctx.lineJoin = C.joins[calls[i++]]; break;
          case 16:
            ctx.globalCompositeOperation = C.composite[calls[i++]];
            break;
          case 17: {
            var rule = calls[i++] ? 'evenodd' : 'nonzero';
            C.withOperator(e, ctx, function () { ctx.fill(rule); });
            break;
          }
          case 18: i++; C.withOperator(e, ctx, function () { ctx.stroke(); }); break;
          case 19: ctx.clip(calls[i++] ? 'evenodd' : 'nonzero'); break;
          case 20: {  // a fill under the gradient's own transform
            ctx.save();
            ctx.setTransform(calls[i], calls[i + 1], calls[i + 2], calls[i + 3], calls[i + 4],
                             calls[i + 5]);
            var fillRule = calls[i + 6] ? 'evenodd' : 'nonzero';
            i += 7;
            C.withOperator(e, ctx, function () { ctx.fill(fillRule); });
            ctx.restore();
            break;
          }
          case 21: {  // paint the clip, the source in its own transform
            var alpha = calls[i];
            var m = [calls[i + 1], calls[i + 2], calls[i + 3], calls[i + 4], calls[i + 5],
                     calls[i + 6]];
            i += 7;
            // The canvas's corners in the source's space.
            var det = m[0] * m[3] - m[1] * m[2];
            if (!det) break;
            var w = ctx.canvas.width, h = ctx.canvas.height;
            var back = function (x, y) {
              x -= m[4];
              y -= m[5];
              return [(m[3] * x - m[2] * y) / det, (m[0] * y - m[1] * x) / det];
            };
            var p = new Path2D();
            var corners = [back(0, 0), back(w, 0), back(w, h), back(0, h)];
            p.moveTo(corners[0][0], corners[0][1]);
            for (var q = 1; q < 4; ++q) p.lineTo(corners[q][0], corners[q][1]);
            p.closePath();
            ctx.save();
            ctx.setTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
            ctx.globalAlpha *= alpha;
            C.withOperator(e, ctx, function () { ctx.fill(p); });
            ctx.restore();
            break;
          }
          case 22: {
            var id = calls[i];
            C.canvases[id] = C.create(calls[i + 1], calls[i + 2], calls[i + 3] === 1, id);
            i += 4;
            break;
          }
          case 23: {
            var gone = calls[i++];
            if (C.canvases[gone] === e) e = null;
            delete C.canvases[gone];
            break;
          }
          case 24: {
            var src = C.canvases[calls[i]];
            ctx.save();
            ctx.transform(calls[i + 1], calls[i + 2], calls[i + 3], calls[i + 4], calls[i + 5],
                          calls[i + 6]);
            ctx.imageSmoothingEnabled = calls[i + 7] > 0;
            if (calls[i + 7] > 0) ctx.imageSmoothingQuality = calls[i + 7] === 2 ? 'medium' : 'low';
            ctx.globalAlpha *= calls[i + 8];
            i += 9;
            if (src) ctx.drawImage(src.canvas, 0, 0);
            ctx.restore();
            break;
          }
          case 25: {  // a layer with the transform and the drawing state, no clip
            var layer = C.create(e.canvas.width, e.canvas.height, false, 'group');
            var from = ctx;
            var to = layer.ctx;
            to.setTransform(from.getTransform());
            C.carried.forEach(function (k) { to[k] = from[k]; });
            e.groups.push(layer);
            ctx = to;
            break;
          }
          case 26: {
            var a = calls[i++];
            var top = e.groups.pop();
            ctx = C.ctxOf(e);
            ctx.save();
            ctx.setTransform(1, 0, 0, 1, 0, 0);
            ctx.globalAlpha *= a;
            ctx.globalCompositeOperation = 'source-over';
            ctx.drawImage(top.canvas, 0, 0);
            ctx.restore();
            break;
          }
          case 27: ctx.font = str(); break;
          case 28: {
            var x = calls[i], y = calls[i + 1];
            i += 2;
            var t = str();
            C.withOperator(e, ctx, function () { ctx.fillText(t, x, y); });
            break;
          }
          case 29: {  // present: the image onto the page's canvas
            var shown = C.canvases[calls[i++]];
            var page = Module['castingPageCanvas'];
            if (shown) shown.shown = true;  // drawn each frame: nothing to settle
            if (shown && page) {
              var pc = page.getContext('2d');
              pc.setTransform(1, 0, 0, 1, 0, 0);
              pc.globalAlpha = 1;
              pc.globalCompositeOperation = 'copy';
              pc.drawImage(shown.canvas, 0, 0, page.width, page.height);
              pc.globalCompositeOperation = 'source-over';
            }
            break;
          }
          default:
            throw new Error('castingCanvas: unknown call ' + op + ' at ' + (i - 1));
        }
      }
      C.current = e;
      for (var d = 0; d < drawn.length; ++d) {
        drawn[d].drawn = false;
        if (!drawn[d].shown && C.canvases[drawn[d].name] === drawn[d]) C.settle(drawn[d]);
      }
    },

    // The calls that change a canvas's pixels.
    draws: {17: 1, 18: 1, 20: 1, 21: 1, 24: 1, 26: 1, 28: 1},

    // The browser keeps a canvas's calls and draws them only when its pixels
    // are first needed: a picture painted ahead (a cache, a band of it a
    // frame) would cost its whole drawing in the frame that first shows it.
    // Drawing one of its pixels elsewhere makes the browser draw it now, in
    // the frame that painted it, as cairo does, without reading it back.
    settle: function (e) {
      var C = castingCanvas;
      if (!C.settler) {
        C.settler = C.create(1, 1, false, 'settle');
        C.settler.ctx.imageSmoothingEnabled = false;
      }
      C.settler.ctx.drawImage(e.canvas, 0, 0, 1, 1, 0, 0, 1, 1);
    },
  },

  castingCanvasRun__deps: ['$castingCanvas'],
  castingCanvasRun: function (calls, count, text) {
    var s = castingCanvas.stats, t = performance.now();
    castingCanvas.run(HEAPF64.subarray(calls >> 3, (calls >> 3) + count), count, text);
    s.run += performance.now() - t;
    ++s.runs;
  },

  castingCanvasMeasure__deps: ['$castingCanvas'],
  castingCanvasMeasure: function (id, font, fontLength, text, textLength, out) {
    var s = castingCanvas.stats, t = performance.now();
    // Measured on a canvas of its own, whose font is set only when another
    // is asked for: setting a font makes the browser parse and match it.
    var C = castingCanvas;
    if (!C.measurer) {
      C.measurer = C.create(1, 1, false, 'measure');
      C.measuredFont = '';
    }
    var ctx = C.measurer.ctx;
    var css = UTF8ToString(font, fontLength);
    if (css !== C.measuredFont) {
      ctx.font = css;
      C.measuredFont = css;
    }
    var m = ctx.measureText(UTF8ToString(text, textLength));
    var left = m.actualBoundingBoxLeft || 0, right = m.actualBoundingBoxRight || m.width;
    var ascent = m.actualBoundingBoxAscent || 0, descent = m.actualBoundingBoxDescent || 0;
    var o = out >> 3;
    HEAPF64[o] = -left;
    HEAPF64[o + 1] = -ascent;
    HEAPF64[o + 2] = left + right;
    HEAPF64[o + 3] = ascent + descent;
    HEAPF64[o + 4] = m.width;
    HEAPF64[o + 5] = m.fontBoundingBoxAscent || ascent;
    HEAPF64[o + 6] = m.fontBoundingBoxDescent || descent;
    s.measure += performance.now() - t;
    ++s.measures;
  },

  castingCanvasPut__deps: ['$castingCanvas'],
  castingCanvasPut: function (id, rgba, w, h) {
    var s = castingCanvas.stats, t = performance.now();
    var e = castingCanvas.canvases[id];
    var data = e.ctx.createImageData(w, h);
    data.data.set(HEAPU8.subarray(rgba, rgba + w * h * 4));
    e.ctx.putImageData(data, 0, 0);
    s.put += performance.now() - t;
    ++s.puts;
  },

  castingCanvasGet__deps: ['$castingCanvas'],
  castingCanvasGet: function (id, rgba, w, h) {
    var s = castingCanvas.stats, t = performance.now();
    var e = castingCanvas.canvases[id];
    HEAPU8.set(castingCanvas.read(e, w, h).data.subarray(0, w * h * 4), rgba);
    s.get += performance.now() - t;
    ++s.gets;
  },

  castingCanvasTint__deps: ['$castingCanvas'],
  castingCanvasTint: function (id, r, g, b) {
    var s = castingCanvas.stats, t = performance.now();
    var e = castingCanvas.canvases[id];
    var w = e.canvas.width, h = e.canvas.height;
    var img = e.ctx.getImageData(0, 0, w, h);
    var d = img.data;
    for (var k = 0; k < d.length; k += 4) {
      d[k] = d[k] * r;
      d[k + 1] = d[k + 1] * g;
      d[k + 2] = d[k + 2] * b;
    }
    e.ctx.putImageData(img, 0, 0);
    s.tint += performance.now() - t;
    ++s.tints;
  },
});
