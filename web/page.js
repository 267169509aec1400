// The page around the program: loads the program and its 18 data files,
// shows the console text in the panel, answers the sound set-up with the
// default output when Play is pressed (browsers start sound only after a
// gesture), offers the display-mode menu as buttons, scales the canvas to a
// 4:3 screen by whole factors and turns key presses into the PC's key codes.
//
// index.html?mode=N&start skips Play and the menu: the show starts at once
// in menu mode N (1 to 7, default 5), with sound as soon as the browser
// allows it.
(function () {
  'use strict';

  var DATA_FILES = [
    'ilmero.s3m', 'poksi.asc', 'torus.asc', 'sphere.asc', 'poksi2.asc',
    '1.jpg', '2.jpg', '3.jpg', '4.jpg', '5.jpg', '6.jpg', '7.jpg', '8.jpg',
    'koodi.pcx', 'musa.pcx', 'mika.pcx', 'miksi.pcx', 'missa.pcx'
  ];
  var MENU_PROMPT = 'Select screen mode:';
  var CRT_WIDTH = 320, CRT_HEIGHT = 240;  // the screen is 4:3, as a CRT's

  function $(id) { return document.getElementById(id); }
  var canvas = $('screen'), monitor = $('monitor'), panel = $('panel');
  var consoleText = $('console'), notice = $('notice');
  var playButton = $('play'), fullscreenButton = $('fullscreen'), modes = $('modes');

  var params = new URLSearchParams(window.location.search);
  var autostart = params.has('start');
  var autostartKey = '5';
  if (/^[1-7]$/.test(params.get('mode') || '')) autostartKey = params.get('mode');

  var state = {
    files: {},          // name -> ArrayBuffer
    filesReady: false,
    runtimeReady: false,
    running: false,
    ended: false,
    exitCode: null,
    menuShown: false,
    picture: '',        // the size of the picture on the screen, '' in text mode
    menuAnswered: false,
    text: '',
    problem: ''
  };
  var keyQueue = [];
  var audio = null;

  function say(message) {
    notice.textContent = message;
    notice.classList.remove('problem');
  }

  function problem(message) {
    state.problem = message;
    notice.textContent = message;
    notice.classList.add('problem');
  }

  // --- the console panel --------------------------------------------------

  var decoder = new TextDecoder('utf-8');
  var pendingBytes = [];
  var flushScheduled = false;

  function output(byte) {
    if (byte === null || byte === undefined) return;
    pendingBytes.push(byte);
    if (!flushScheduled) {
      flushScheduled = true;
      setTimeout(flushOutput, 0);
    }
  }

  function flushOutput() {
    flushScheduled = false;
    var text = decoder.decode(new Uint8Array(pendingBytes), {stream: true});
    pendingBytes = [];
    if (!text) return;
    state.text += text;
    consoleText.textContent += text;
    consoleText.scrollTop = consoleText.scrollHeight;
    if (!state.menuShown && state.text.indexOf(MENU_PROMPT) >= 0) showMenu();
  }

  // --- the display-mode menu as buttons -----------------------------------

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
    modes.hidden = true;
    pushKey(key.charCodeAt(0));
    canvas.focus();
  }

  Array.prototype.forEach.call(modes.querySelectorAll('button'), function (button) {
    button.addEventListener('click', function () { answerMenu(button.getAttribute('data-key')); });
  });

  // --- keys -----------------------------------------------------------------

  var NAMED_KEYS = {
    Enter: 13, Escape: 27, Backspace: 8, Tab: 9,
    ArrowUp: 0x148, ArrowDown: 0x150, ArrowLeft: 0x14B, ArrowRight: 0x14D,
    Home: 0x147, End: 0x14F, PageUp: 0x149, PageDown: 0x151, Insert: 0x152, Delete: 0x153,
    F1: 0x13B, F2: 0x13C, F3: 0x13D, F4: 0x13E, F5: 0x13F, F6: 0x140, F7: 0x141, F8: 0x142,
    F9: 0x143, F10: 0x144
  };
  // Keys whose browser action would get in the way of the show.
  var KEEP_FROM_BROWSER = {' ': 1, Enter: 1, Tab: 1, Backspace: 1, ArrowUp: 1, ArrowDown: 1,
                           ArrowLeft: 1, ArrowRight: 1, PageUp: 1, PageDown: 1, Home: 1, End: 1};

  // The key code the BIOS buffer would hold; -1 for keys that give none
  // (Shift, Ctrl, Alt on their own).
  function keyCode(event) {
    if (Object.prototype.hasOwnProperty.call(NAMED_KEYS, event.key)) return NAMED_KEYS[event.key];
    if (event.key.length === 1) {
      var c = event.key.charCodeAt(0);
      if (c >= 32 && c < 127) return c;
    }
    return -1;
  }

  function pushKey(code) {
    keyQueue.push(code);
  }

  document.addEventListener('keydown', function (event) {
    if (event.altKey && event.key === 'Enter') {
      event.preventDefault();
      if (!event.repeat) toggleFullscreen();
      return;
    }
    resumeAudio();
    if (!state.running) return;
    // A focused button takes Enter and Space for itself.
    var onButton = event.target && event.target.tagName === 'BUTTON';
    if (onButton && (event.key === 'Enter' || event.key === ' ')) return;
    var code = keyCode(event);
    if (code < 0) return;
    if (KEEP_FROM_BROWSER[event.key]) event.preventDefault();
    if (!state.menuAnswered && state.menuShown && code >= 49 && code <= 55) {
      answerMenu(String.fromCharCode(code));
      return;
    }
    pushKey(code);
  });

  // --- the screen ------------------------------------------------------------

  // The largest whole factor of 320x240 (in device pixels) that fits.
  function fit() {
    var ratio = window.devicePixelRatio || 1;
    var width, height;
    if (document.fullscreenElement === monitor) {
      width = window.innerWidth;
      height = window.innerHeight;
    } else {
      var room = document.documentElement.clientWidth - 24;
      // Beside the panel when both fit, otherwise above it.
      var beside = room - 352;
      width = beside >= 2 * CRT_WIDTH ? beside : room;
      height = window.innerHeight - 24;
    }
    var factor = Math.max(1, Math.floor(Math.min(width * ratio / CRT_WIDTH, height * ratio / CRT_HEIGHT)));
    canvas.style.width = (factor * CRT_WIDTH / ratio) + 'px';
    canvas.style.height = (factor * CRT_HEIGHT / ratio) + 'px';
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(function () {});
    } else if (monitor.requestFullscreen) {
      monitor.requestFullscreen().catch(function () {
        say('The browser did not allow full screen.');
      });
    } else {
      say('This browser has no full screen for the page.');
    }
  }

  fullscreenButton.addEventListener('click', toggleFullscreen);
  document.addEventListener('fullscreenchange', fit);
  window.addEventListener('resize', fit);
  fit();

  // --- sound -------------------------------------------------------------------

  // The audio context is made in the gesture that starts the show, so that
  // the browser lets it run.
  function makeAudio() {
    var Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return null;
    try {
      audio = new Context({sampleRate: 44100});
    } catch (e) {
      try { audio = new Context(); } catch (e2) { return null; }
    }
    audio.onstatechange = function () {
      if (audio.state === 'running' && notice.classList.contains('problem') && state.problem === SOUND_HELD) {
        say('');
        state.problem = '';
      }
    };
    resumeAudio();
    window.setTimeout(function () {
      if (audio && audio.state !== 'running' && !state.ended) problem(SOUND_HELD);
    }, autostart ? 500 : 2500);
    return audio;
  }

  var SOUND_HELD = 'The browser has not allowed sound: the show goes on silently, ' +
                   'and the music joins in when the page is clicked.';

  function resumeAudio() {
    if (audio && audio.state !== 'running' && audio.state !== 'closed' && audio.resume) {
      audio.resume().catch(function () {});
    }
  }

  document.addEventListener('pointerdown', resumeAudio);

  // --- the program -----------------------------------------------------------------

  function start() {
    var args = ['--sound=default'];
    if (!makeAudio()) {
      args = ['--sound=none'];
      problem('This browser has no Web Audio: the show runs without sound.');
    }
    Module.audioContext = audio;
    var FS = Module.FS;
    DATA_FILES.forEach(function (name) { FS.writeFile(name, new Uint8Array(state.files[name])); });
    state.running = true;
    if (!state.problem) say('');
    playButton.disabled = true;
    playButton.hidden = true;
    canvas.focus();
    if (autostart) {
      state.menuAnswered = true;
      pushKey(autostartKey.charCodeAt(0));
    }
    try {
      Module.callMain(args);
    } catch (e) {
      if (!state.ended) problem('The program stopped: ' + e);
    }
  }

  function maybeReady() {
    if (!state.filesReady || !state.runtimeReady || state.running || state.ended) return;
    if (autostart) {
      start();
      return;
    }
    playButton.disabled = false;
    say('Press Play to start the show.');
    playButton.focus();
  }

  function finished(code) {
    state.running = false;
    state.ended = true;
    state.exitCode = code;
    modes.hidden = true;
    flushOutput();
    if (!state.problem) say('The show has ended. Reload the page to watch it again.');
    monitor.classList.add('text');
    if (audio && audio.state !== 'closed') audio.close().catch(function () {});
  }

  playButton.addEventListener('click', function () {
    if (!state.running && !state.ended) start();
  });

  window.Module = {
    canvas: canvas,
    keyQueue: keyQueue,
    noInitialRun: true,
    preRun: [function () { Module.FS.init(function () { return null; }, output, output); }],
    onRuntimeInitialized: function () {
      state.runtimeReady = true;
      maybeReady();
    },
    onExit: finished,
    onAbort: function (what) {
      state.running = false;
      problem('The program stopped with an error: ' + what);
    },
    onScreenText: function () {
      state.picture = '';
      monitor.classList.add('text');
    },
    onScreenPicture: function (width, height) {
      state.picture = width + 'x' + height;
      monitor.classList.remove('text');
    },
    print: function (line) { consoleText.textContent += line + '\n'; },
    printErr: function (line) { if (window.console) window.console.warn(line); }
  };

  // What a test (or a curious visitor) can ask the page.
  window.afterimagePage = {
    state: state,
    audioState: function () { return audio ? audio.state : 'none'; }
  };

  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    problem('This browser cannot run WebAssembly, which the show is made of: try a current browser.');
    return;
  }
  if (window.location.protocol === 'file:') {
    problem('The page has to come from a web server to load its files: run scripts/web.sh --serve ' +
            'and open the address it prints.');
    return;
  }

  say('Loading...');
  Promise.all(DATA_FILES.map(function (name) {
    return fetch(name).then(function (response) {
      if (!response.ok) throw new Error(name + ': ' + response.status + ' ' + response.statusText);
      return response.arrayBuffer();
    }).then(function (data) { state.files[name] = data; });
  })).then(function () {
    state.filesReady = true;
    maybeReady();
  }, function (error) {
    problem('The show cannot start: a data file could not be loaded (' + error.message + ').');
  });

  var script = document.createElement('script');
  script.src = 'afterimage.js';
  script.onerror = function () { problem('The show cannot start: the program (afterimage.js) could not be loaded.'); };
  document.body.appendChild(script);
})();
