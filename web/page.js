// The page around the program. Before Play it is the show's own page (the
// title, a poster still, the description, the length, the scenes and the
// credits are in index.html, written at build time) while the program and
// its 18 data files load with a progress bar. Play answers the sound set-up
// with the default output (browsers start sound only after a gesture) and
// offers the display-mode menu as buttons; then the page is a player: pause,
// restart, volume and mute (remembered), full screen and a timeline with the
// scenes marked.
//
// A seek starts a fresh machine from the same compiled program with
// --seek=TICK: it composes the show on the virtual clock, unseen and
// unheard, up to that tick and goes on from there, so the picture and the
// sound after a seek are exactly what a straight run has at that moment.
// Machines composed ahead (in workers, see machine.js) wait along the show
// for a seek to take them.
// Pause stops the show's clock (the page's, which the program's 70 Hz clock
// goes by) and suspends the audio context, which holds the sound queued.
//
// index.html?t=SECONDS or ?order=N opens at that moment; ?mode=N&start
// skips Play and the menu and starts at once in menu mode N (1 to 7).
(function () {
  'use strict';

  var SHOW = JSON.parse(document.getElementById('show').textContent);
  var DATA_FILES = [
    'ilmero.s3m', 'poksi.asc', 'torus.asc', 'sphere.asc', 'poksi2.asc',
    '1.jpg', '2.jpg', '3.jpg', '4.jpg', '5.jpg', '6.jpg', '7.jpg', '8.jpg',
    'koodi.pcx', 'musa.pcx', 'mika.pcx', 'miksi.pcx', 'missa.pcx'
  ];
  var MENU_PROMPT = 'Select screen mode:';
  var RATE = SHOW.tickRate;
  var MODE_NAMES = '1 greyscale VGA, 2 15-bit, 3 16-bit, 4 24-bit, 5 32-bit, 6 640x400, 7 640x480';

  function $(id) { return document.getElementById(id); }
  var screen = $('screen'), poster = $('poster'), stage = $('stage'), monitor = $('monitor');
  var consoleText = $('console'), notice = $('notice'), modes = $('modes'), player = $('player');
  var playButton = $('play'), pauseButton = $('pause'), restartButton = $('restart');
  var muteButton = $('mute'), volumeInput = $('volume'), fullscreenButton = $('fullscreen');
  var timeline = $('timeline'), timeText = $('time'), marks = $('marks');
  var loading = $('loading'), loadingBar = $('loading-bar'), loadingText = $('loading-text');

  // The program draws on this canvas at the card's own resolution; the page
  // copies it onto the screen canvas at whole factors.
  var source = document.createElement('canvas');
  source.width = 320;
  source.height = 200;

  var params = new URLSearchParams(window.location.search);
  var state = {
    files: {},            // name -> ArrayBuffer
    loaded: false,        // the files and the program are here
    running: false,       // a program runs
    ended: false,
    exitCode: null,
    menuShown: false,
    menuAnswered: false,
    modeKey: '',          // the menu's answer, given to every later machine
    picture: '',          // the size of the picture on the screen, '' in text mode
    tick: 0,              // the tick of the frame on the screen
    paused: false,
    seeking: false,
    lastSeekMs: 0,
    arrivedTick: -1,      // the tick of a seek's first frame
    audioDropouts: [],    // ms the sound queue ran dry, each time
    problem: '',
    text: '',
    posterMs: -1,         // when the poster was on the page (ms after navigation)
    parksReadyMs: -1      // when every parked machine first waited at its place
  };
  if (poster.complete && poster.naturalWidth) state.posterMs = performance.now();
  else poster.addEventListener('load', function () { state.posterMs = performance.now(); });

  function say(message) {
    notice.textContent = message;
    notice.classList.remove('problem');
  }

  function problem(message) {
    state.problem = message;
    notice.textContent = message;
    notice.classList.add('problem');
  }

  function clock(ticks) {
    var seconds = ticks / RATE, m = Math.floor(seconds / 60);
    var s = (seconds - 60 * m).toFixed(1);
    return m + ':' + (s.length < 4 ? '0' + s : s);
  }

  // --- what the address asks for -------------------------------------------

  var autostart = params.has('start');
  var autostartKey = '5';
  var startTick = 0;
  if (params.has('mode')) {
    if (/^[1-7]$/.test(params.get('mode'))) {
      autostartKey = params.get('mode');
    } else {
      autostart = false;
      problem('?mode=' + params.get('mode') + ' is not a display mode: the allowed values are 1 to 7 (' +
              MODE_NAMES + '). Press Play to choose one.');
    }
  }
  if (params.has('t')) {
    var seconds = Number(params.get('t'));
    if (isFinite(seconds) && seconds >= 0) startTick = Math.min(Math.round(seconds * RATE), SHOW.ticks - 1);
  } else if (params.has('order')) {
    var order = Number(params.get('order'));
    if (SHOW.orderStart[order] !== undefined) startTick = SHOW.orderStart[order];
  }

  // --- the console panel ----------------------------------------------------

  function showConsole(text) {
    state.text = text;
    consoleText.textContent = text;
    consoleText.scrollTop = consoleText.scrollHeight;
  }

  // --- the machines ----------------------------------------------------------

  var wasmModule = null;
  var audio = null, master = null;
  var current = null;   // the machine on the screen
  var runs = 0;

  // The show's clock in ms: stands still while paused.
  var pausedAt = null, pausedTotal = 0;
  function showTime() {
    return (pausedAt !== null ? pausedAt : performance.now()) - pausedTotal;
  }

  // Starts a machine: for the screen, or (with `park`) one that composes
  // ahead unseen and waits at that tick for a seek to take it.
  function launch(tick, seek, park) {
    var run = {id: ++runs, module: null, keys: [], text: '', bytes: [], flush: false, dropped: false,
               sawPicture: false, seek: seek, tick: tick, started: performance.now(),
               park: park, ffTick: -1, sliceStart: 0, yielded: true,
               modeKey: park === undefined ? state.modeKey : parkKey()};
    run.decoder = new TextDecoder('utf-8');
    if (park === undefined) becomeCurrent(run);
    var args = [audio ? '--sound=default' : '--sound=none'];
    if (run.modeKey) args.push('--mode=' + run.modeKey);
    if (seek) args.push('--seek=' + tick);

    function output(byte) {
      if (byte === null || byte === undefined || run.dropped) return;
      run.bytes.push(byte);
      if (!run.flush) {
        run.flush = true;
        setTimeout(function () { flush(run); }, 0);
      }
    }

    var moduleArg = {
      noInitialRun: true,
      canvas: park === undefined ? source : null,
      keyQueue: run.keys,
      audioContext: audio,
      audioDestination: master,
      showTime: showTime,
      paused: function () { return state.paused; },
      seekTarget: function (ticks, target) { return seekSay(run, ticks, target); },
      recordAudio: window.afterimagePage.recordAudio ? [] : null,
      instantiateWasm: function (imports, done) {
        WebAssembly.instantiate(wasmModule, imports).then(function (instance) { done(instance, wasmModule); },
          function (error) { problem('The show cannot start: this browser could not run its program (' + error + ').'); });
        return {};
      },
      preRun: [function () { moduleArg.FS.init(function () { return null; }, output, output); }],
      onExit: function (code) {
        if (run === current) finished(run, code);
        else forgetParked(run);
      },
      onAbort: function (what) {
        if (run !== current) return;
        state.running = false;
        problem('The program stopped with an error: ' + what);
      },
      onScreenText: function () {
        if (run !== current) return;
        state.picture = '';
        monitor.classList.add('text');
      },
      onScreenPicture: function (width, height) {
        if (run !== current) return;
        state.picture = width + 'x' + height;
        monitor.classList.remove('text');
      },
      onFrame: function (frameTick) { if (run === current) frameShown(run, frameTick); },
      onAudioDry: function (seconds) {
        if (run !== current) return;
        state.audioDropouts.push(Math.round(seconds * 1000));
      },
      print: function (line) { if (window.console) window.console.log(line); },
      printErr: function (line) { if (window.console) window.console.warn(line); }
    };
    run.moduleArg = moduleArg;
    createAfterimage(moduleArg).then(function (module) {
      run.module = module;
      if (run.dropped) return;
      DATA_FILES.forEach(function (name) { module.FS.writeFile(name, new Uint8Array(state.files[name])); });
      try {
        module.callMain(args);
      } catch (e) {
        if (run === current && !state.ended) problem('The program stopped: ' + e);
      }
    });
    return run;
  }

  function becomeCurrent(run) {
    if (current) drop(current);
    current = run;
    state.running = true;
    state.ended = false;
    state.exitCode = null;
    state.picture = '';
    showConsole(run.text);
  }

  function drop(run) {
    run.dropped = true;
    if (run.worker) {
      run.worker.terminate();
      silenceWorker(run);
    } else if (run.moduleArg && run.moduleArg.host) run.moduleArg.host.drop();
    else if (run.moduleArg) run.moduleArg.canvas = null;
    forgetParked(run);
  }

  // --- machines parked along the show ---------------------------------------
  //
  // As soon as the program has loaded (while the visitor reads the page
  // before Play), machines compose ahead, each up to its tick along the
  // show, and wait there. A seek takes the nearest one at or before its
  // tick, waiting or still on its way, and sends it on (a fresh machine when
  // there is none): the same calls in the same order as a machine started
  // for that tick. Where the browser has workers, each of these machines
  // runs in one (machine.js), all at once on the processor's other cores,
  // and once taken plays the show from there: the page draws its frames and
  // queues its sound. Otherwise they run on the page one after another:
  // while the show plays, the one composing gives the page a turn every few
  // milliseconds; while nothing plays (before Play, at the menu, paused,
  // after the end) it takes longer slices, which is as fast as it goes.
  var PARKS = 7;
  var SLICE_MS = 4;
  var IDLE_SLICE_MS = 40;
  // The order the places are filled in: the quarters first, so that no
  // seek is more than a quarter of the show from a machine as soon as can
  // be, then the eighths, nearest first.
  var PARK_ORDER = [4, 2, 6, 1, 3, 5, 7];
  var parked = [];
  var WORKERS = typeof Worker === 'function' && typeof OffscreenCanvas === 'function' &&
                typeof createImageBitmap === 'function' && !params.has('noworkers');
  // In workers one more waits at the start, started up: a seek into the
  // first eighth (or a restart) goes on from there.
  if (WORKERS) PARK_ORDER = [4, 2, 6, 0, 1, 3, 5, 7];
  // Machines composing at once in workers: one core is the page's.
  var AT_ONCE = WORKERS ? Math.max(1, Math.min(PARK_ORDER.length, (navigator.hardwareConcurrency || 2) - 1)) : 1;

  function parkTick(k) { return Math.round(k * (SHOW.ticks - 1) / (PARKS + 1)); }

  // The mode the machines compose in: the menu's answer, or before it the
  // one the menu preselects (or ?mode= names).
  function parkKey() { return state.modeKey || autostartKey; }

  function showPlays() {
    return current !== null && state.running && !state.paused && state.menuAnswered;
  }

  function forgetParked(run) {
    var at = parked.indexOf(run);
    if (at >= 0) parked.splice(at, 1);
  }

  // Starts a machine for the first place in PARK_ORDER that has none, once
  // every machine started has reached its tick: one start-up at a time, so
  // the page is never held up by several.
  function fillParks() {
    if (!state.loaded || !wasmModule) return;
    var composing = parked.filter(function (run) { return run.ffTick < run.park; }).length;
    for (var i = 0; i < PARK_ORDER.length && composing < AT_ONCE; ++i) {
      var tick = parkTick(PARK_ORDER[i]);
      var have = parked.some(function (run) { return run.park === tick; });
      if (!have) {
        parked.push(WORKERS ? launchWorker(tick) : launch(tick, true, tick));
        parked.sort(function (a, b) { return a.park - b.park; });
        ++composing;
      }
    }
  }

  function noteParked(run) {
    if (run.parked) return;
    run.parked = true;
    if (parked.length === PARK_ORDER.length && parked.every(function (r) { return r.ffTick >= r.park; }) && state.parksReadyMs < 0) {
      state.parksReadyMs = performance.now();
    }
    setTimeout(fillParks, showPlays() || WORKERS ? 100 : 0);
  }

  // The page's answer to a machine's --seek at each read (see WebSeekTarget
  // in the program): the tick to go on to, -1 to wait, -2 for a turn first.
  function seekSay(run, ticks, target) {
    if (run.ffTick < 0) run.startupMs = performance.now() - run.started;
    run.ffTick = ticks;
    if (run === current) return run.goTo !== undefined ? run.goTo : target;
    if (run.dropped) return -1;
    if (ticks >= run.park) {
      noteParked(run);
      return -1;
    }
    // One at a time, never while a seek composes.
    var active = null;
    for (var i = 0; i < parked.length; ++i) {
      if (parked[i].ffTick < parked[i].park) { active = parked[i]; break; }
    }
    if (active !== run || (current && current.seek && !current.sawPicture)) return -1;
    var now = performance.now();
    if (run.yielded) {
      run.yielded = false;
      run.sliceStart = now;
    } else if (now - run.sliceStart > (showPlays() ? SLICE_MS : IDLE_SLICE_MS)) {
      run.yielded = true;
      return -2;
    }
    return run.park;
  }

  // The parked machine nearest before `tick`, taken out of the park. A
  // worker still starting counts as at the start: it is as near as a fresh
  // machine, and on its way already.
  function takeParked(tick, refused) {
    var best = null;
    parked.forEach(function (run) {
      if (refused.indexOf(run) >= 0 || run.ffTick > tick) return;
      if (!(run.worker || (run.module && run.ffTick >= 0))) return;
      if (!best || run.ffTick > best.ffTick) best = run;
    });
    if (best) forgetParked(best);
    return best;
  }

  // --- machines in workers -----------------------------------------------------

  function epochNow() { return performance.timeOrigin + performance.now(); }

  // The show's clock and the audio context as a worker's machine sees them.
  function clockSays() {
    return {pausedAt: pausedAt === null ? null : performance.timeOrigin + pausedAt, pausedTotal: pausedTotal,
            paused: state.paused};
  }
  function audioSays() {
    if (!audio) return null;
    var stamp = null;
    if (audio.getOutputTimestamp) {
      var ts = audio.getOutputTimestamp();
      if (ts && ts.contextTime > 0 && ts.performanceTime > 0) {
        stamp = {contextTime: ts.contextTime, epoch: performance.timeOrigin + ts.performanceTime};
      }
    }
    return {time: audio.currentTime, at: epochNow(), state: audio.state, stamp: stamp,
            latency: audio.outputLatency || audio.baseLatency || 0};
  }
  // The machine on the screen hears of them often.
  setInterval(function () {
    if (current && current.worker && !current.dropped) current.worker.postMessage({audio: audioSays(), clock: clockSays()});
  }, 50);

  function launchWorker(tick) {
    var run = {id: ++runs, text: '', sawPicture: false, seek: true, tick: tick, started: performance.now(),
               park: tick, ffTick: -1, modeKey: parkKey(), dropped: false, sources: {}, gain: null,
               moduleArg: {recordAudio: window.afterimagePage.recordAudio ? [] : null}};
    run.keys = {push: function (code) { if (!run.dropped) run.worker.postMessage({key: code}); }};
    var worker = new Worker('machine.js');
    run.worker = worker;
    worker.onmessage = function (event) {
      run.heard = true;
      if (!run.dropped) workerSays(run, event.data);
    };
    worker.onerror = function (event) {
      event.preventDefault();
      // A worker that never started (its script missing, workers refused):
      // the machines compose on the page from now on.
      if (!run.heard) {
        if (WORKERS) {
          WORKERS = false;
          AT_ONCE = 1;
          PARK_ORDER = PARK_ORDER.filter(function (k) { return k !== 0; });
        }
        // A seek that asked this one for its machine goes on without it.
        var asked = run.onTaken !== undefined && run.onTaken !== null;
        run.onTaken = null;
        drop(run);
        if (asked) seek(state.tick);
      } else {
        workerEnded(run, 'The program stopped with an error: ' + (event.message || 'in its worker'));
      }
      setTimeout(fillParks, 0);
    };
    var files = {};
    DATA_FILES.forEach(function (name) { files[name] = state.files[name]; });
    var args = [audio ? '--sound=default' : '--sound=none', '--mode=' + run.modeKey, '--seek=' + tick];
    worker.postMessage({clock: clockSays(), audio: audioSays(), hold: held,
                        start: {park: tick, wasm: wasmModule, files: files, args: args, sound: !!audio,
                                record: !!run.moduleArg.recordAudio}});
    return run;
  }

  // While a seek composes, the machines composing ahead in workers wait, so
  // that the seek's machine has a core to itself on a busy processor.
  var HOLD_TICKS = 350;
  var held = false;
  function holdParked(hold) {
    if (hold === held) return;
    held = hold;
    parked.forEach(function (run) { if (run.worker && !run.dropped) run.worker.postMessage({hold: hold}); });
  }

  function silenceWorker(run) {
    Object.keys(run.sources).forEach(function (id) { try { run.sources[id].stop(); } catch (e) { /* over */ } });
    run.sources = {};
    if (run.gain) { try { run.gain.disconnect(); } catch (e) { /* gone */ } }
    run.gain = null;
  }

  function workerEnded(run, trouble, code) {
    if (run.dropped) return;
    if (run === current) {
      if (trouble) {
        state.running = false;
        problem(trouble);
      } else {
        finished(run, code);
      }
    } else {
      forgetParked(run);
    }
    drop(run);
  }

  var sourceContext = null;

  function workerSays(run, m) {
    if (m.text !== undefined) {
      run.text += m.text;
      if (run === current) showConsole(run.text);
    }
    if (m.at !== undefined) {
      if (run.ffTick < 0) run.startupMs = performance.now() - run.started;
      run.ffTick = m.at;
      if (m.parked) noteParked(run);
    }
    if (m.taken !== undefined && run.onTaken) run.onTaken(m.taken, m.at);
    if (m.memory) run.memory = m.memory;
    if (m.frame !== undefined) {
      if (run === current) {
        if (source.width !== m.bitmap.width || source.height !== m.bitmap.height) {
          source.width = m.bitmap.width;
          source.height = m.bitmap.height;
        }
        if (!sourceContext) sourceContext = source.getContext('2d', {alpha: false});
        sourceContext.drawImage(m.bitmap, 0, 0);
        // A new picture size counts with its first frame, as on the page.
        if (run.picture) {
          state.picture = run.picture;
          run.picture = '';
          monitor.classList.remove('text');
        }
        frameShown(run, m.frame);
      }
      m.bitmap.close();
    }
    if (m.screen !== undefined && run === current) {
      run.picture = m.screen;
      if (m.screen === '') {
        state.picture = '';
        monitor.classList.add('text');
        if (sourceContext) {
          sourceContext.fillStyle = '#000';
          sourceContext.fillRect(0, 0, source.width, source.height);
        }
      }
    }
    if (m.queue !== undefined && run.gain) {
      var buffer = audio.createBuffer(2, m.left.length, m.rate);
      buffer.copyToChannel(m.left, 0);
      buffer.copyToChannel(m.right, 1);
      var node = audio.createBufferSource();
      node.buffer = buffer;
      node.connect(run.gain);
      node.start(Math.max(m.when, audio.currentTime));
      run.sources[m.queue] = node;
      node.onended = function () {
        delete run.sources[m.queue];
        if (!run.dropped) run.worker.postMessage({ended: m.queue});
      };
    }
    if (m.stop !== undefined && run.sources[m.stop]) {
      try { run.sources[m.stop].stop(); } catch (e) { /* over */ }
      delete run.sources[m.stop];
    }
    if (m.silence) silenceWorker(run);
    if (m.record && run.moduleArg.recordAudio) run.moduleArg.recordAudio.push(m.record);
    if (m.dry !== undefined && run === current) state.audioDropouts.push(Math.round(m.dry * 1000));
    if (m.resume && run === current) resumeAudio();
    if (m.exit !== undefined) workerEnded(run, '', m.exit);
    if (m.abort !== undefined) workerEnded(run, 'The program stopped with an error: ' + m.abort);
  }

  function flush(run) {
    if (run.worker) return;  // its text comes as it is written
    run.flush = false;
    var text = run.decoder.decode(new Uint8Array(run.bytes), {stream: true});
    run.bytes = [];
    run.text += text;
    if (run !== current || !text) return;
    showConsole(run.text);
    if (!state.menuShown && run.text.indexOf(MENU_PROMPT) >= 0 && !state.menuAnswered) showMenu();
  }

  function finished(run, code) {
    holdParked(false);
    flush(run);
    state.running = false;
    state.ended = true;
    state.exitCode = code;
    modes.hidden = true;
    monitor.classList.add('text');
    if (!run.sawPicture && !state.problem) {
      var lines = run.text.trim().split('\n');
      var last = lines[lines.length - 1] || '';
      if (last === 'Exiting') {
        say('The program ended at the menu. Press Play to start again.');
      } else {
        problem('The show could not start: ' + (last || 'the program ended with code ' + code) + '.');
      }
      showPlay('Play');
    } else if (!state.problem) {
      say('The show has ended. Restart it, or pick a moment on the timeline.');
    }
    setPaused(false);
  }

  // --- the screen -------------------------------------------------------------

  var screenContext = screen.getContext('2d', {alpha: false});

  function frameShown(run, tick) {
    if (!run.sawPicture) {
      run.sawPicture = true;
      holdParked(false);
      if (run.seek) {
        state.lastSeekMs = performance.now() - run.started;
        state.arrivedTick = tick;
        state.seeking = false;
        stage.classList.remove('seeking');
        if (run.onArrived) run.onArrived(state.lastSeekMs);
      }
      setTimeout(fillParks, 500);
      poster.hidden = true;
      screen.hidden = false;
      player.hidden = false;
      layout();
    }
    state.tick = tick;
    drawScreen();
    showPosition();
  }

  function drawScreen() {
    if (screen.width !== layoutState.bufferWidth || screen.height !== layoutState.bufferHeight) {
      screen.width = layoutState.bufferWidth;
      screen.height = layoutState.bufferHeight;
    }
    screenContext.imageSmoothingEnabled = false;
    screenContext.drawImage(source, 0, 0, screen.width, screen.height);
  }

  // Each source pixel covers the same whole number of device pixels across
  // and down; the screen is 4:3 as a CRT's whatever the mode. Where no such
  // size fits, the picture is scaled up by whole factors into the canvas
  // and the canvas smoothly to its place (a sharp scale).
  var layoutState = {bufferWidth: 320, bufferHeight: 200, exact: false};

  function gcd(a, b) { return b ? gcd(b, a % b) : a; }

  function layout() {
    var ratio = window.devicePixelRatio || 1;
    var width, height;
    if (document.fullscreenElement === monitor) {
      width = window.innerWidth;
      height = window.innerHeight;
    } else {
      var room = document.documentElement.clientWidth - 24;
      var beside = room - 372;
      width = beside >= 640 ? beside : room;
      height = window.innerHeight - 24 - (player.hidden ? 40 : player.offsetHeight + 8);
    }
    var deviceWidth = Math.max(1, Math.floor(width * ratio)), deviceHeight = Math.max(1, Math.floor(height * ratio));
    var w = source.width, h = source.height;
    // Across : down per pixel = 4h : 3w.
    var g = gcd(4 * h, 3 * w), across = 4 * h / g, down = 3 * w / g;
    var k = Math.floor(Math.min(deviceWidth / (w * across), deviceHeight / (h * down)));
    var shownWidth, shownHeight;
    if (k >= 1) {
      layoutState.exact = true;
      layoutState.bufferWidth = shownWidth = w * across * k;
      layoutState.bufferHeight = shownHeight = h * down * k;
    } else {
      layoutState.exact = false;
      shownHeight = Math.max(3, Math.min(deviceHeight, Math.floor(deviceWidth * 3 / 4)));
      shownWidth = Math.round(shownHeight * 4 / 3);
      layoutState.bufferWidth = w * Math.max(1, Math.floor(shownWidth / w));
      layoutState.bufferHeight = h * Math.max(1, Math.floor(shownHeight / h));
    }
    screen.classList.toggle('sharp', !layoutState.exact);
    var cssWidth = (shownWidth / ratio) + 'px', cssHeight = (shownHeight / ratio) + 'px';
    screen.style.width = poster.style.width = stage.style.width = cssWidth;
    screen.style.height = poster.style.height = stage.style.height = cssHeight;
    player.style.width = cssWidth;
    drawScreen();
  }

  // The source canvas changes size with the mode: lay out again.
  var sourceSize = '';
  setInterval(function () {
    var size = source.width + 'x' + source.height;
    if (size !== sourceSize) {
      sourceSize = size;
      layout();
    }
  }, 200);

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(function () {});
    } else if (monitor.requestFullscreen) {
      monitor.requestFullscreen().catch(function () { say('The browser did not allow full screen.'); });
    } else {
      say('This browser has no full screen for the page.');
    }
  }

  fullscreenButton.addEventListener('click', toggleFullscreen);
  document.addEventListener('fullscreenchange', layout);
  window.addEventListener('resize', layout);

  // --- the timeline -------------------------------------------------------------

  timeline.max = String(SHOW.ticks - 1);
  SHOW.scenes.forEach(function (scene, i) {
    var mark = document.createElement('span');
    mark.style.left = (100 * scene.tick / (SHOW.ticks - 1)) + '%';
    mark.title = 'Scene ' + (i + 1);
    marks.appendChild(mark);
  });

  var dragging = false;
  var lastAddress = 0;

  function showPosition() {
    if (!dragging) timeline.value = String(state.tick);
    timeText.textContent = clock(dragging ? Number(timeline.value) : state.tick) + ' / ' + clock(SHOW.ticks);
    timeline.setAttribute('aria-valuetext', clock(state.tick));
    var now = performance.now();
    if (now - lastAddress > 1000 || state.paused) {
      lastAddress = now;
      followAddress();
    }
  }

  // The address names the moment shown, so it can be shared.
  function followAddress() {
    var query = new URLSearchParams(window.location.search);
    query.delete('order');
    query.delete('start');
    query.set('t', (state.tick / RATE).toFixed(1));
    var address = window.location.pathname + '?' + query.toString();
    if (address !== window.location.pathname + window.location.search) {
      try { window.history.replaceState(null, '', address); } catch (e) { /* a file: page */ }
    }
  }

  timeline.addEventListener('input', function () {
    dragging = true;
    timeText.textContent = clock(Number(timeline.value)) + ' / ' + clock(SHOW.ticks);
  });
  timeline.addEventListener('change', function () {
    dragging = false;
    seek(Number(timeline.value));
  });

  Array.prototype.forEach.call(document.querySelectorAll('#scenes a'), function (link) {
    link.addEventListener('click', function (event) {
      if (!state.loaded) return;  // the link loads the page at that moment
      event.preventDefault();
      seek(Number(link.getAttribute('data-tick')));
    });
  });

  // Starts a machine at `tick`; resolves with the time the seek took (ms)
  // once its first frame is on the screen.
  function seek(tick) {
    tick = Math.max(0, Math.min(SHOW.ticks - 1, Math.round(tick)));
    if (!state.loaded) return Promise.reject(new Error('the show has not loaded'));
    hearAudio();
    if (!state.modeKey) state.modeKey = autostartKey;
    state.menuAnswered = true;
    modes.hidden = true;
    state.seeking = true;
    state.tick = tick;
    stage.classList.add('seeking');
    playButton.hidden = true;
    showPosition();
    if (!state.problem) say('');
    var ticket = ++seeks, started = performance.now(), refused = [];
    return new Promise(function (resolve) {
      function from() {
        var run = takeParked(tick, refused);
        // A long way to go: the others wait meanwhile.
        if (tick - (run ? Math.max(0, run.ffTick) : 0) > HOLD_TICKS) holdParked(true);
        if (run && run.worker) {
          // The worker says whether it has not read past the tick yet.
          run.gain = audio ? audio.createGain() : null;
          if (run.gain) run.gain.connect(master);
          run.onTaken = function (taken, at) {
            run.onTaken = null;
            if (!taken) {
              silenceWorker(run);
              run.ffTick = at;
              parked.push(run);
              parked.sort(function (a, b) { return a.park - b.park; });
              refused.push(run);
              if (ticket === seeks) from();
              return;
            }
            if (ticket !== seeks) {
              drop(run);
              setTimeout(fillParks, 100);
              return;
            }
            run.tick = tick;
            run.started = started;
            run.fromPark = at;
            run.onArrived = resolve;
            becomeCurrent(run);
            fillParks();  // its place, at once: a worker starts on another core
          };
          run.worker.postMessage({clock: clockSays(), audio: audioSays(), take: tick});
          return;
        }
        if (run) {
          run.goTo = tick;
          run.tick = tick;
          run.fromPark = run.ffTick;
          becomeCurrent(run);
          run.moduleArg.canvas = source;
        } else {
          run = launch(tick, true);
        }
        run.started = started;
        run.onArrived = resolve;
      }
      from();
    });
  }
  var seeks = 0;

  function sceneStep(direction) {
    var starts = SHOW.scenes.map(function (s) { return s.tick; });
    var target;
    if (direction > 0) {
      target = starts.filter(function (t) { return t > state.tick; })[0];
      if (target === undefined) return;
    } else {
      // Back to the start of this scene, or of the one before when just in.
      var before = starts.filter(function (t) { return t < state.tick - RATE; });
      target = before.length ? before[before.length - 1] : 0;
    }
    seek(target);
  }

  // --- pause, volume ---------------------------------------------------------------

  function setPaused(paused) {
    if (paused === state.paused) return;
    state.paused = paused;
    if (paused) {
      pausedAt = performance.now();
      if (audio && audio.state === 'running') audio.suspend().catch(function () {});
    } else {
      pausedTotal += performance.now() - pausedAt;
      pausedAt = null;
      resumeAudio();
    }
    if (current && current.worker && !current.dropped) current.worker.postMessage({clock: clockSays(), audio: audioSays()});
    pauseButton.textContent = paused ? 'Resume' : 'Pause';
    stage.classList.toggle('paused', paused);
    if (paused) followAddress();
  }

  function togglePause() {
    if (state.ended) {
      seek(0);
      return;
    }
    if (state.running) setPaused(!state.paused);
  }

  pauseButton.addEventListener('click', togglePause);
  restartButton.addEventListener('click', function () { seek(0); });

  var store = {
    get: function (name) { try { return window.localStorage.getItem('afterimage.' + name); } catch (e) { return null; } },
    set: function (name, value) { try { window.localStorage.setItem('afterimage.' + name, value); } catch (e) { /* none */ } }
  };
  var muted = store.get('muted') === '1';
  if (store.get('volume') !== null && isFinite(Number(store.get('volume')))) volumeInput.value = store.get('volume');

  function applyVolume() {
    muteButton.textContent = muted ? 'Unmute' : 'Mute';
    muteButton.setAttribute('aria-pressed', muted ? 'true' : 'false');
    if (master) master.gain.value = muted ? 0 : Number(volumeInput.value) / 100;
  }

  volumeInput.addEventListener('input', function () {
    store.set('volume', volumeInput.value);
    if (muted && Number(volumeInput.value) > 0) {
      muted = false;
      store.set('muted', '0');
    }
    applyVolume();
  });
  function toggleMute() {
    muted = !muted;
    store.set('muted', muted ? '1' : '0');
    applyVolume();
  }
  muteButton.addEventListener('click', toggleMute);
  applyVolume();

  // --- the display-mode menu as buttons ------------------------------------------

  var modeButtons = Array.prototype.slice.call(modes.querySelectorAll('button'));

  function showMenu() {
    state.menuShown = true;
    if (state.menuAnswered || !state.running) return;
    modes.hidden = false;
    var preselected = modes.querySelector('.preselected');
    if (preselected) preselected.focus();
  }

  function answerMenu(key) {
    if (state.menuAnswered || !state.running) return;
    state.menuAnswered = true;
    if (key !== '0') {
      state.modeKey = key;
      // Machines composed in another mode are of no use.
      parked.filter(function (run) { return run.modeKey !== key; }).forEach(drop);
      setTimeout(fillParks, 500);
    }
    modes.hidden = true;
    current.keys.push(key.charCodeAt(0));
    screen.focus();
  }

  modeButtons.forEach(function (button) {
    button.addEventListener('click', function () { answerMenu(button.getAttribute('data-key')); });
  });

  function menuOpen() { return !modes.hidden && !state.menuAnswered && state.running; }

  // At the menu: digits choose, Tab and the arrows move between the buttons,
  // Enter takes the focused one; nothing else does anything.
  function menuKey(event) {
    if (/^[0-7]$/.test(event.key)) {
      event.preventDefault();
      answerMenu(event.key);
      return;
    }
    var at = modeButtons.indexOf(document.activeElement);
    if (event.key === 'ArrowDown' || event.key === 'ArrowRight' || event.key === 'ArrowUp' || event.key === 'ArrowLeft') {
      event.preventDefault();
      var step = (event.key === 'ArrowDown' || event.key === 'ArrowRight') ? 1 : -1;
      var next = at < 0 ? modeButtons.indexOf(modes.querySelector('.preselected')) :
                 (at + step + modeButtons.length) % modeButtons.length;
      modeButtons[next].focus();
      return;
    }
    if (event.key === 'Tab') {
      // Within the menu, round and round.
      event.preventDefault();
      var from = at < 0 ? modeButtons.indexOf(modes.querySelector('.preselected')) - (event.shiftKey ? -1 : 1) : at;
      modeButtons[(from + (event.shiftKey ? -1 : 1) + modeButtons.length) % modeButtons.length].focus();
      return;
    }
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      var chosen = at >= 0 ? modeButtons[at] : modes.querySelector('.preselected');
      answerMenu(chosen.getAttribute('data-key'));
      return;
    }
    event.preventDefault();
  }

  // --- keys ------------------------------------------------------------------------

  var NAMED_KEYS = {
    Enter: 13, Escape: 27, Backspace: 8, Tab: 9,
    ArrowUp: 0x148, ArrowDown: 0x150, ArrowLeft: 0x14B, ArrowRight: 0x14D,
    Home: 0x147, End: 0x14F, PageUp: 0x149, PageDown: 0x151, Insert: 0x152, Delete: 0x153,
    F1: 0x13B, F2: 0x13C, F3: 0x13D, F4: 0x13E, F5: 0x13F, F6: 0x140, F7: 0x141, F8: 0x142,
    F9: 0x143, F10: 0x144
  };
  var KEEP_FROM_BROWSER = {' ': 1, Enter: 1, Tab: 1, Backspace: 1, ArrowUp: 1, ArrowDown: 1,
                           ArrowLeft: 1, ArrowRight: 1, PageUp: 1, PageDown: 1, Home: 1, End: 1};

  // The key code the BIOS buffer would hold; -1 for keys that give none.
  function keyCode(event) {
    if (Object.prototype.hasOwnProperty.call(NAMED_KEYS, event.key)) return NAMED_KEYS[event.key];
    if (event.key.length === 1) {
      var c = event.key.charCodeAt(0);
      if (c >= 32 && c < 127) return c;
    }
    return -1;
  }

  // The page's own keys during the show, as the PC's monitor keeps F12.
  function playerKey(event) {
    var key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
    if (key === ' ' || key === 'k') { togglePause(); return true; }
    if (key === 'ArrowRight') { sceneStep(1); return true; }
    if (key === 'ArrowLeft') { sceneStep(-1); return true; }
    if (key === 'f') { toggleFullscreen(); return true; }
    if (key === 'm') { toggleMute(); return true; }
    return false;
  }

  document.addEventListener('keydown', function (event) {
    if (event.altKey && event.key === 'Enter') {
      event.preventDefault();
      if (!event.repeat) toggleFullscreen();
      return;
    }
    resumeAudio();
    if (menuOpen()) {
      menuKey(event);
      return;
    }
    if (!state.running && !state.ended) return;
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    var target = event.target;
    var onControl = target && (target.tagName === 'BUTTON' || target.tagName === 'INPUT' || target.tagName === 'A');
    // A focused control takes Enter for itself, Tab moves between them.
    if (onControl && event.key === 'Enter') return;
    if (event.key === 'Tab') return;
    if (playerKey(event)) {
      event.preventDefault();
      return;
    }
    // Keys reach the program once the menu is answered (the page's menu
    // is its buttons).
    if (!state.running || state.seeking || !state.menuAnswered) return;
    var code = keyCode(event);
    if (code < 0) return;
    if (KEEP_FROM_BROWSER[event.key]) event.preventDefault();
    if (state.paused) setPaused(false);  // the show has to run to end
    current.keys.push(code);
  }, true);

  // --- touch ------------------------------------------------------------------------

  // A tap on the screen shows the controls and pauses; the show never needs
  // a keyboard.
  var hideTimer = 0;
  function showControls() {
    monitor.classList.add('controls-shown');
    clearTimeout(hideTimer);
    hideTimer = setTimeout(function () { monitor.classList.remove('controls-shown'); }, 4000);
  }
  stage.addEventListener('pointerdown', function (event) {
    resumeAudio();
    if (event.pointerType === 'touch' || event.pointerType === 'pen') {
      showControls();
      if (state.running && !state.seeking) setPaused(true);
    }
  });
  monitor.addEventListener('pointermove', showControls);

  // --- sound ----------------------------------------------------------------------------

  var SOUND_HELD = 'The browser has not allowed sound: the show goes on silently, ' +
                   'and the music joins in when the page is clicked.';

  // Made as soon as the program has loaded, for the machines that compose
  // ahead; the browser holds it suspended until the gesture that starts the
  // show resumes it (`heard`).
  function makeAudio(heard) {
    var Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) {
      if (heard) problem('This browser has no Web Audio: the show runs without sound.');
      return null;
    }
    try {
      audio = new Context({sampleRate: 44100, latencyHint: 'playback'});
    } catch (e) {
      try { audio = new Context(); } catch (e2) { return null; }
    }
    master = audio.createGain();
    master.connect(audio.destination);
    applyVolume();
    audio.onstatechange = function () {
      if (current && current.worker && !current.dropped) current.worker.postMessage({audio: audioSays()});
      if (audio.state === 'running' && state.problem === SOUND_HELD) {
        say('');
        state.problem = '';
      }
    };
    if (heard) hearAudio();
    return audio;
  }

  // In the gesture that starts the show: the sound, or a word that the
  // browser holds it back.
  var soundAsked = false;
  function hearAudio() {
    if (!audio) {
      makeAudio(true);
      return;
    }
    resumeAudio();
    if (soundAsked) return;
    soundAsked = true;
    window.setTimeout(function () {
      if (audio && audio.state !== 'running' && !state.ended && !state.paused) problem(SOUND_HELD);
    }, autostart ? 500 : 2500);
  }

  function resumeAudio() {
    if (audio && soundAsked && !state.paused && audio.state !== 'running' && audio.state !== 'closed' && audio.resume) {
      audio.resume().catch(function () {});
    }
  }

  document.addEventListener('pointerdown', resumeAudio);

  // --- start -------------------------------------------------------------------------------

  function showPlay(label) {
    playButton.textContent = label;
    playButton.hidden = false;
    playButton.disabled = !state.loaded;
  }

  function start() {
    hearAudio();
    if (state.problem && state.problem.indexOf('?mode=') !== 0) say('');
    playButton.hidden = true;
    state.menuShown = false;
    if (autostart || startTick > 0 || state.modeKey) {
      if (!state.modeKey) state.modeKey = autostartKey;
      state.menuAnswered = true;
      seek(startTick);
      startTick = 0;
      return;
    }
    state.menuAnswered = false;
    launch(0, false);
    screen.focus();
  }

  playButton.addEventListener('click', function () {
    if (!state.running) start();
  });

  function loadedAll() {
    state.loaded = true;
    loading.hidden = true;
    makeAudio(false);
    fillParks();
    if (autostart) {
      start();
      return;
    }
    showPlay(startTick > 0 ? 'Play from ' + clock(startTick) : 'Play');
    if (!state.problem) say('Press Play to start the show.');
    playButton.focus();
  }

  // What a test (or a curious visitor) can ask the page.
  window.afterimagePage = {
    state: state,
    show: SHOW,
    source: source,
    layout: layoutState,
    recordAudio: params.has('record'),
    audioState: function () { return audio ? audio.state : 'none'; },
    audioTime: function () { return audio ? audio.currentTime : 0; },
    gain: function () { return master ? master.gain.value : -1; },
    recorded: function () { return current && current.moduleArg.recordAudio; },
    // The machines' memory, in bytes: the one on the screen and the parked.
    memory: function () {
      var sum = 0;
      parked.concat(current ? [current] : []).forEach(function (run) {
        if (run.module && run.module.HEAP8) sum += run.module.HEAP8.length;
        else if (run.memory) sum += run.memory;
      });
      return {machines: parked.length + (current ? 1 : 0), bytes: sum};
    },
    parked: function () {
      return parked.map(function (run) { return {park: run.park, at: run.ffTick, startupMs: run.startupMs}; });
    },
    inWorker: function () { return !!(current && current.worker); },
    lastSeekFrom: function () { return current && current.fromPark !== undefined ? current.fromPark : 0; },
    seek: seek,
    pause: function (paused) { setPaused(paused); }
  };

  layout();

  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    problem('This browser cannot run WebAssembly, which the show is made of: try a current browser.');
    loading.hidden = true;
    return;
  }
  if (window.location.protocol === 'file:') {
    problem('The page has to come from a web server to load its files: run scripts/web.sh --serve ' +
            'and open the address it prints.');
    loading.hidden = true;
    return;
  }

  // --- loading, with the bytes counted --------------------------------------------------

  var total = 0, done = {};
  Object.keys(SHOW.files).forEach(function (name) { total += SHOW.files[name]; });

  function progress(name, bytes) {
    done[name] = bytes;
    var sum = 0;
    Object.keys(done).forEach(function (n) { sum += done[n]; });
    var percent = total ? Math.min(100, Math.round(100 * sum / total)) : 0;
    loadingBar.style.width = percent + '%';
    loading.setAttribute('aria-valuenow', String(percent));
    loadingText.textContent = 'Loading ' + (sum / 1e6).toFixed(2) + ' of ' + (total / 1e6).toFixed(2) + ' MB';
  }

  function fetchCounted(name) {
    return fetch(name).then(function (response) {
      if (!response.ok) throw new Error(name + ': ' + response.status + ' ' + response.statusText);
      if (!response.body || !response.body.getReader) {
        return response.arrayBuffer().then(function (data) { progress(name, data.byteLength); return data; });
      }
      var reader = response.body.getReader(), parts = [], got = 0;
      function pump() {
        return reader.read().then(function (step) {
          if (step.done) {
            var all = new Uint8Array(got), at = 0;
            parts.forEach(function (p) { all.set(p, at); at += p.length; });
            return all.buffer;
          }
          parts.push(step.value);
          got += step.value.length;
          progress(name, got);
          return pump();
        });
      }
      return pump();
    });
  }

  var program = fetchCounted('afterimage.wasm').then(function (bytes) {
    return WebAssembly.compile(bytes).then(function (module) { wasmModule = module; }, function (error) {
      throw new Error('The show cannot start: its program (afterimage.wasm) is damaged or this browser ' +
                      'cannot run it (' + error.message + ').');
    });
  }, function (error) {
    throw new Error('The show cannot start: its program (afterimage.wasm) could not be loaded (' + error.message + ').');
  });
  var script = new Promise(function (resolve, reject) {
    var element = document.createElement('script');
    element.src = 'afterimage.js';
    element.onload = function () {
      if (typeof createAfterimage === 'function') resolve();
      else reject(new Error('The show cannot start: its program (afterimage.js) is not the one this page needs.'));
    };
    element.onerror = function () {
      reject(new Error('The show cannot start: its program (afterimage.js) could not be loaded from the server.'));
    };
    document.body.appendChild(element);
  });
  var files = Promise.all(DATA_FILES.map(function (name) {
    return fetchCounted(name).then(function (data) { state.files[name] = data; });
  })).catch(function (error) {
    throw new Error('The show cannot start: a data file could not be loaded (' + error.message + ').');
  });
  Promise.all([program, script, files]).then(loadedAll, function (error) {
    loading.hidden = true;
    problem(error.message);
  });
})();
