// For node, which has no canvas: every canvas the painter makes is a stand-in
// whose 2D context records each call and each property set as a line
// ("3 moveTo 1.5,2" or "3 fillStyle=rgba(255,0,0,1)", 3 the canvas's number),
// measures text at half the font size a character, and keeps the pixels put
// into it; it counts the canvases made for reading back. canvas_check.cpp reads the lines back.
Module['castingCanvasLog'] = [];
Module['castingCanvasCount'] = 0;
Module['castingCanvasReadable'] = 0;  // canvases made for reading back

(function () {
  var log = Module['castingCanvasLog'];
  var show = function (v) {
    if (typeof v === 'number') return String(Math.round(v * 1000) / 1000);
    if (v && v.standIn) return v.standIn;
    return String(v);
  };

  function StandInGradient(name) {
    this.standIn = name;
    this.stops = [];
  }
  StandInGradient.prototype.addColorStop = function (offset, colour) {
    if (!(offset >= 0 && offset <= 1)) throw new Error('gradient stop out of range: ' + offset);
    this.stops.push(offset + ' ' + colour);
  };

  var globalScope = typeof globalThis !== 'undefined' ? globalThis : global;
  globalScope.Path2D = function () {
    this.standIn = 'path';
    this.points = 0;
  };
  globalScope.Path2D.prototype.moveTo = function () { this.points++; };
  globalScope.Path2D.prototype.lineTo = function () { this.points++; };
  globalScope.Path2D.prototype.closePath = function () {};

  Module['castingCreateCanvas'] = function (w, h, opaque, name) {
    ++Module['castingCanvasCount'];
    var id = name;
    var canvas = {width: w, height: h, standIn: 'canvas' + id};
    var pixels = new Uint8ClampedArray(w * h * 4);
    var state = {font: '10px sans-serif', _matrix: [1, 0, 0, 1, 0, 0], fillStyle: '#000',
                 strokeStyle: '#000', globalCompositeOperation: 'source-over', globalAlpha: 1,
                 lineWidth: 1, lineCap: 'butt', lineJoin: 'miter', imageSmoothingEnabled: true};
    var stack = [];
    var record = function (name, args) {
      for (var k = 0; k < args.length; ++k) {
        if (typeof args[k] === 'number' && !isFinite(args[k])) {
          throw new Error('canvas ' + id + ': ' + name + ' given ' + args[k]);
        }
      }
      log.push(id + ' ' + name + ' ' + Array.prototype.map.call(args, show).join(','));
    };
    var methods = {
      save: function () { stack.push(JSON.stringify(state)); },
      restore: function () { if (stack.length) state = JSON.parse(stack.pop()); },
      setTransform: function (a, b, c, d, e, f) {
        if (typeof a === 'object') {
          state._matrix = [a.a, a.b, a.c, a.d, a.e, a.f];
        } else {
          state._matrix = [a, b, c, d, e, f];
        }
      },
      getTransform: function () {
        var t = state._matrix;
        return {a: t[0], b: t[1], c: t[2], d: t[3], e: t[4], f: t[5], standIn: 'matrix'};
      },
      createLinearGradient: function () { return new StandInGradient('linear'); },
      createRadialGradient: function (x0, y0, r0, x1, y1, r1) {
        if (r0 < 0 || r1 < 0) throw new Error('negative radius');
        return new StandInGradient('radial');
      },
      measureText: function (text) {
        var size = parseFloat(/([0-9.e+-]+)px/.exec(state.font)[1]);
        return {width: 0.5 * size * text.length, actualBoundingBoxLeft: 0,
                actualBoundingBoxRight: 0.5 * size * text.length,
                actualBoundingBoxAscent: 0.7 * size, actualBoundingBoxDescent: 0.2 * size,
                fontBoundingBoxAscent: 0.8 * size, fontBoundingBoxDescent: 0.2 * size};
      },
      createImageData: function (iw, ih) { return {width: iw, height: ih, data: new Uint8ClampedArray(iw * ih * 4)}; },
      putImageData: function (img) {
        for (var y = 0; y < Math.min(img.height, h); ++y) {
          pixels.set(img.data.subarray(y * img.width * 4, (y * img.width + Math.min(img.width, w)) * 4), y * w * 4);
        }
      },
      getImageData: function (x, y, iw, ih) {
        var out = new Uint8ClampedArray(iw * ih * 4);
        for (var r = 0; r < ih; ++r) out.set(pixels.subarray(r * w * 4, (r * w + iw) * 4), r * iw * 4);
        return {width: iw, height: ih, data: out};
      },
    };
    var ctx = new Proxy({}, {
      get: function (target, name) {
        if (name === 'canvas') return canvas;
        if (name in state) return state[name];
        return function () {
          record(name, arguments);
          if (methods[name]) return methods[name].apply(null, arguments);
        };
      },
      set: function (target, name, value) {
        state[name] = value;
        log.push(id + ' ' + name + '=' + show(value));
        return true;
      },
    });
    canvas.getContext = function (type, options) {
      if (options && options.willReadFrequently) ++Module['castingCanvasReadable'];
      return ctx;
    };
    return canvas;
  };
})();
