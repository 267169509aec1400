// The host side of the emulated PC when it runs in a browser or under node:
// the queue of key codes (from the page's key events, or node's standard
// input), the canvas the monitor draws on, Web Audio, and Ctrl+C under node.
// The program reaches it through the ai_* functions below (see
// src/host/web/js_imports.h); the page hands over Module.canvas,
// Module.keyQueue, Module.audioContext (with Module.audioDestination, the
// node the sound goes to) and Module.showTime (the show's clock in ms,
// standing still while the page pauses), and hears of the screen through
// Module.onScreenText, Module.onScreenPicture and Module.onFrame (the tick
// of each frame drawn). Module.recordAudio, an array, receives a copy of
// every block of samples queued (the page's tests compare them).

mergeInto(LibraryManager.library, {
  $AiHost: {
    keys: [],             // key codes waiting to be taken
    inputEnded: false,    // node: standard input has ended
    signalled: false,     // node: Ctrl+C, SIGTERM or SIGHUP received
    canvas: null,         // the page's canvas and its 2D context
    context2d: null,
    image: null,
    audio: null,          // the AudioContext the page made (or we did)
    output: null,         // this program's gain node on it
    sources: [],          // the blocks queued and not yet over
    nextAudioTime: 0,     // context time where the queued audio ends
    restoreTerminal: null,
    shownWidth: 0,
    shownHeight: 0,
    // Drops every block queued and disconnects this program's sound.
    silence: function() {
      AiHost.sources.forEach(function(node) { try { node.stop(); } catch (e) {} });
      AiHost.sources = [];
      if (AiHost.output) { try { AiHost.output.disconnect(); } catch (e) {} }
      AiHost.output = null;
    },
    // The page is done with this program (a seek or a restart starts
    // another): silent and off the canvas at once, it quits at its next turn.
    drop: function() {
      AiHost.silence();
      AiHost.signalled = true;
      Module['canvas'] = null;
    },
  },

  ai_is_browser__deps: ['$AiHost'],
  // A page, or a worker of one (the page's machines that compose ahead).
  ai_is_browser: function() {
    if (typeof window === 'object' && typeof document === 'object') return 1;
    return (typeof WorkerGlobalScope === 'function' && self instanceof WorkerGlobalScope) ? 1 : 0;
  },

  // --- keys ----------------------------------------------------------------

  ai_input_start__deps: ['$AiHost'],
  ai_input_start: function() {
    Module['host'] = AiHost;
    // The page may have queued keys before the program started.
    if (Module['keyQueue']) AiHost.keys = Module['keyQueue'];
    Module['keyQueue'] = AiHost.keys;
    if (!ENVIRONMENT_IS_NODE) return;
    var stdin = process.stdin;
    try {
      if (stdin.isTTY && stdin.setRawMode) {
        stdin.setRawMode(true);
        AiHost.restoreTerminal = function() { try { stdin.setRawMode(false); } catch (e) {} };
        process.on('exit', AiHost.restoreTerminal);
      }
      stdin.on('data', function(chunk) {
        for (var i = 0; i < chunk.length; ++i) {
          var b = chunk[i];
          // A terminal in raw mode sends Ctrl+C as a byte: it still interrupts.
          if (b === 3 && stdin.isTTY) { AiHost.signalled = true; continue; }
          AiHost.keys.push(b);
        }
      });
      stdin.on('end', function() { AiHost.inputEnded = true; });
      stdin.on('error', function() { AiHost.inputEnded = true; });
      stdin.resume();
      // Reading standard input must not keep node alive after the program ends.
      if (stdin.unref) stdin.unref();
    } catch (e) {
      AiHost.inputEnded = true;
    }
    ['SIGINT', 'SIGTERM', 'SIGHUP'].forEach(function(sig) {
      process.on(sig, function() { AiHost.signalled = true; });
    });
  },

  ai_key_take__deps: ['$AiHost'],
  ai_key_take: function() {
    return AiHost.keys.length ? AiHost.keys.shift() : -1;
  },

  ai_input_ended__deps: ['$AiHost'],
  // 1 once standard input has ended and every byte it gave has been taken.
  ai_input_ended: function() { return AiHost.inputEnded && AiHost.keys.length === 0 ? 1 : 0; },

  // Module.seekTarget(ticks, target), where the page gives one, decides
  // where a --seek goes on to (see WebSeekTarget); otherwise the option's.
  ai_seek_target: function(ticks, target) {
    return Module['seekTarget'] ? Module['seekTarget'](ticks >>> 0, target >>> 0) : (target >>> 0);
  },

  // One turn of the host's event loop, without the 4 ms a chain of
  // setTimeout(0) is held back by in a browser.
  ai_turn__deps: ['$AiHost', '$callUserCallback'],
  ai_turn: function() {
    Asyncify.handleSleep(function(wakeUp) {
      var wake = function() { callUserCallback(wakeUp); };
      if (ENVIRONMENT_IS_NODE || typeof MessageChannel === 'undefined') {
        setTimeout(wake, 0);
        return;
      }
      if (!AiHost.channel) {
        AiHost.channel = new MessageChannel();
        AiHost.channel.port1.onmessage = function() {
          var next = AiHost.waking;
          AiHost.waking = null;
          if (next) next();
        };
      }
      AiHost.waking = wake;
      AiHost.channel.port2.postMessage(0);
    });
  },

  ai_signalled__deps: ['$AiHost'],
  ai_signalled: function() { return AiHost.signalled ? 1 : 0; },

  ai_input_stop__deps: ['$AiHost'],
  ai_input_stop: function() {
    if (AiHost.restoreTerminal) AiHost.restoreTerminal();
  },

  // --- the canvas ------------------------------------------------------------

  ai_canvas_present__deps: ['$AiHost'],
  ai_canvas_present: function(pixels, width, height, tick) {
    var canvas = Module['canvas'];
    if (!canvas) return;
    if (AiHost.canvas !== canvas || canvas.width !== width || canvas.height !== height || !AiHost.image) {
      canvas.width = width;
      canvas.height = height;
      AiHost.canvas = canvas;
      AiHost.context2d = canvas.getContext('2d', {alpha: false});
      AiHost.image = AiHost.context2d.createImageData(width, height);
    }
    if (AiHost.shownWidth !== width || AiHost.shownHeight !== height) {
      AiHost.shownWidth = width;
      AiHost.shownHeight = height;
      if (Module['onScreenPicture']) Module['onScreenPicture'](width, height);
    }
    // 0x00RRGGBB words to RGBA bytes.
    var src = HEAPU32.subarray(pixels >> 2, (pixels >> 2) + width * height);
    var dst = new Uint32Array(AiHost.image.data.buffer);
    for (var i = 0; i < src.length; ++i) {
      var p = src[i];
      dst[i] = 0xFF000000 | ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
    }
    AiHost.context2d.putImageData(AiHost.image, 0, 0);
    if (Module['onFrame']) Module['onFrame'](tick >>> 0);
  },

  // The show's clock in milliseconds: the page's, which stands still while
  // it holds the show paused, or the host's own.
  ai_show_time__deps: ['emscripten_get_now'],
  ai_show_time: function() {
    return Module['showTime'] ? Module['showTime']() : _emscripten_get_now();
  },

  ai_canvas_text__deps: ['$AiHost'],
  ai_canvas_text: function() {
    if (AiHost.shownWidth === 0) return;
    AiHost.shownWidth = AiHost.shownHeight = 0;
    if (AiHost.context2d) {
      AiHost.context2d.fillStyle = '#000';
      AiHost.context2d.fillRect(0, 0, AiHost.canvas.width, AiHost.canvas.height);
    }
    if (Module['onScreenText']) Module['onScreenText']();
  },

  // --- Web Audio ---------------------------------------------------------------

  // 1 when an audio context can be had (the page's, made on the Play
  // button, or a new one, which the browser may hold suspended).
  ai_audio_open__deps: ['$AiHost'],
  ai_audio_open: function(rate) {
    if (AiHost.audio) return 1;
    var made = Module['audioContext'];
    if (!made) {
      var Ctor = (typeof AudioContext !== 'undefined') ? AudioContext :
                 (typeof webkitAudioContext !== 'undefined') ? webkitAudioContext : null;
      if (!Ctor) return 0;
      try { made = new Ctor({sampleRate: rate}); } catch (e) {
        try { made = new Ctor(); } catch (e2) { return 0; }
      }
      Module['audioContext'] = made;
    }
    AiHost.audio = made;
    AiHost.output = made.createGain();
    AiHost.output.connect(Module['audioDestination'] || made.destination);
    AiHost.nextAudioTime = 0;
    var paused = Module['paused'] && Module['paused']();
    if (made.state !== 'running' && made.resume && !paused) made.resume().catch(function() {});
    return 1;
  },

  ai_audio_running__deps: ['$AiHost'],
  // A context the page holds suspended (paused) counts as running.
  ai_audio_running: function() {
    if (!AiHost.audio) return 0;
    if (AiHost.audio.state === 'running') return 1;
    return Module['paused'] && Module['paused']() && AiHost.audio.state === 'suspended' ? 1 : 0;
  },

  // The context's scheduling time now, in seconds.
  ai_audio_time__deps: ['$AiHost'],
  ai_audio_time: function() {
    return AiHost.audio ? AiHost.audio.currentTime : 0;
  },

  // The context time of the sound reaching the listener now: the output's
  // latency counted.
  ai_audio_heard_time__deps: ['$AiHost'],
  ai_audio_heard_time: function() {
    var ctx = AiHost.audio;
    if (!ctx) return 0;
    if (ctx.getOutputTimestamp) {
      var ts = ctx.getOutputTimestamp();
      if (ts && ts.contextTime > 0 && ts.performanceTime > 0) {
        return ts.contextTime + (performance.now() - ts.performanceTime) / 1000;
      }
    }
    return ctx.currentTime - (ctx.outputLatency || ctx.baseLatency || 0);
  },

  // Queues `frames` interleaved stereo 16-bit frames to start at context time
  // `when` (or as soon as possible if that has passed); returns the time at
  // which they will start.
  ai_audio_queue__deps: ['$AiHost'],
  ai_audio_queue: function(samples, frames, rate, when) {
    var ctx = AiHost.audio;
    if (!ctx) return 0;
    // A dropped program's sound goes nowhere.
    if (!AiHost.output) return Math.max(when, ctx.currentTime);
    var buffer = ctx.createBuffer(2, frames, rate);
    var left = buffer.getChannelData(0), right = buffer.getChannelData(1);
    var src = HEAP16.subarray(samples >> 1, (samples >> 1) + frames * 2);
    for (var i = 0; i < frames; ++i) {
      left[i] = src[2 * i] / 32768;
      right[i] = src[2 * i + 1] / 32768;
    }
    if (Module['recordAudio']) Module['recordAudio'].push(new Int16Array(src));
    var node = ctx.createBufferSource();
    node.buffer = buffer;
    node.connect(AiHost.output);
    var start = Math.max(when, ctx.currentTime);
    node.start(start);
    AiHost.sources.push(node);
    node.onended = function() {
      var at = AiHost.sources.indexOf(node);
      if (at >= 0) AiHost.sources.splice(at, 1);
    };
    return start;
  },

  ai_audio_close__deps: ['$AiHost'],
  // The queue ran dry for `seconds` (the page was kept from its turns):
  // Module.onAudioDry hears of it.
  ai_audio_ran_dry: function(seconds) {
    if (Module['onAudioDry']) Module['onAudioDry'](seconds);
  },

  // The music stops: what is queued is dropped (the context is the page's).
  ai_audio_close: function() {
    AiHost.silence();
    AiHost.audio = null;
  },
});
