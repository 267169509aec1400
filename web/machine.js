// One machine of the page in a worker of its own: it composes ahead on
// another core up to its tick along the show and waits there; once a seek
// takes it, it goes on to the seek's tick and plays the show from there. The
// page (page.js) draws the frames it sends and plays the sound it queues on
// the page's audio context; the page's clock, pause and keys come to it as
// messages. The program runs exactly as on the page itself: the same calls
// in the same order, so the picture and the sound are the same.
//
// Messages from the page: {start}, {take: TICK}, {key: CODE}, {clock},
// {audio} (the context's times and state), {ended: ID} (a block is over).
// To the page: {text}, {at, parked}, {taken}, {screen}, {frame}, {queue},
// {stop}, {silence}, {record}, {dry}, {resume}, {exit}, {abort}.
'use strict';

/* global createAfterimage, importScripts */
importScripts('afterimage.js');

var machine = {
  park: 0,          // the tick it waits at until taken
  goTo: -1,         // the seek's tick once taken
  shown: false,     // taken: its frames and sound go to the page
  lastTicks: -1,    // the tick of the last read
  waiting: false,   // the last read was answered "wait here"
  held: false,      // the page holds it back: a seek composes
  sliceStart: 0,
  yielded: true,
  module: null,     // the program, once it has loaded
  moduleArg: null
};

// The page's clock, in ms since the epoch: it stands still while paused.
var clock = {pausedAt: null, pausedTotal: 0, paused: false};
function epochNow() { return performance.timeOrigin + performance.now(); }
function showTime() { return (clock.pausedAt !== null ? clock.pausedAt : epochNow()) - clock.pausedTotal; }

// The page's audio context as the program sees it here: its time is the
// page's last report carried on by this clock (a little ahead, so that a
// block queued for "now" still reaches the page in time), and what the
// program queues on it is sent to the page.
var AHEAD_S = 0.03;
var audio = {time: 0, at: 0, stamp: null, state: 'suspended', latency: 0};
var blocks = {};
var nextBlock = 1;

function contextNow() {
  if (audio.state !== 'running') return audio.time;
  return audio.time + (epochNow() - audio.at) / 1000;
}

function FakeNode(id) { this.id = id; this.buffer = null; this.onended = null; }
FakeNode.prototype.connect = function () {};
FakeNode.prototype.start = function (when) {
  blocks[this.id] = this;
  var b = this.buffer;
  post({queue: this.id, when: when, rate: b.sampleRate, left: b.channels[0], right: b.channels[1]},
       [b.channels[0].buffer, b.channels[1].buffer]);
};
FakeNode.prototype.stop = function () {
  delete blocks[this.id];
  post({stop: this.id});
};

var fakeContext = {
  get state() { return audio.state; },
  get currentTime() { return contextNow() + AHEAD_S; },
  get outputLatency() { return audio.latency; },
  baseLatency: 0,
  destination: {},
  getOutputTimestamp: function () {
    if (!audio.stamp) return {contextTime: 0, performanceTime: 0};
    return {contextTime: audio.stamp.contextTime, performanceTime: audio.stamp.epoch - performance.timeOrigin};
  },
  resume: function () { post({resume: true}); return Promise.resolve(); },
  createGain: function () {
    return {gain: {value: 1}, connect: function () {}, disconnect: function () { post({silence: true}); }};
  },
  createBuffer: function (channels, frames, rate) {
    var data = [];
    for (var c = 0; c < channels; ++c) data.push(new Float32Array(frames));
    return {sampleRate: rate, length: frames, channels: data, getChannelData: function (c) { return data[c]; }};
  },
  createBufferSource: function () { return new FakeNode(nextBlock++); }
};

function post(message, transfer) { self.postMessage(message, transfer || []); }

function memory() { return machine.module && machine.module.HEAP8 ? machine.module.HEAP8.length : 0; }

// The answer to each read of --seek (see WebSeekTarget): composing ahead it
// gives a turn every 20 ms, so the page's messages come in.
function seekSay(ticks) {
  machine.lastTicks = ticks;
  if (machine.goTo >= 0) return machine.goTo;
  if (ticks >= machine.park) {
    if (!machine.waiting) {
      machine.waiting = true;
      post({at: ticks, parked: true, memory: memory()});
    }
    return -1;
  }
  if (machine.held) {
    machine.yielded = true;
    return -1;
  }
  var now = performance.now();
  if (machine.yielded) {
    machine.yielded = false;
    machine.sliceStart = now;
  } else if (now - machine.sliceStart > 20) {
    machine.yielded = true;
    post({at: ticks, parked: false, memory: memory()});
    return -2;
  }
  return machine.park;
}

var canvas = null, keys = [];

function start(m) {
  machine.park = m.park;
  var decoder = new TextDecoder('utf-8');
  var bytes = [], flushing = false;
  function flush() {
    flushing = false;
    var text = decoder.decode(new Uint8Array(bytes), {stream: true});
    bytes = [];
    if (text) post({text: text});
  }
  function output(byte) {
    if (byte === null || byte === undefined) return;
    bytes.push(byte);
    if (!flushing) {
      flushing = true;
      setTimeout(flush, 0);
    }
  }
  var moduleArg = machine.moduleArg = {
    noInitialRun: true,
    canvas: null,
    keyQueue: keys,
    audioContext: m.sound ? fakeContext : null,
    showTime: showTime,
    paused: function () { return clock.paused; },
    seekTarget: seekSay,
    recordAudio: m.record ? {push: function (block) { if (machine.shown) post({record: block}, [block.buffer]); }} : null,
    instantiateWasm: function (imports, done) {
      WebAssembly.instantiate(m.wasm, imports).then(function (instance) { done(instance, m.wasm); },
        function (error) { post({abort: String(error)}); });
      return {};
    },
    preRun: [function () { moduleArg.FS.init(function () { return null; }, output, output); }],
    onExit: function (code) {
      flush();
      post({exit: code});
    },
    onAbort: function (what) { post({abort: String(what)}); },
    onScreenText: function () { if (machine.shown) post({screen: ''}); },
    onScreenPicture: function (width, height) { if (machine.shown) post({screen: width + 'x' + height}); },
    onFrame: function (tick) {
      if (!machine.shown || !canvas) return;
      var bitmap = canvas.transferToImageBitmap();
      post({frame: tick, bitmap: bitmap, memory: memory()}, [bitmap]);
    },
    onAudioDry: function (seconds) { if (machine.shown) post({dry: seconds}); },
    print: function () {},
    printErr: function () {}
  };
  createAfterimage(moduleArg).then(function (module) {
    machine.module = module;
    Object.keys(m.files).forEach(function (name) { module.FS.writeFile(name, new Uint8Array(m.files[name])); });
    try {
      module.callMain(m.args);
    } catch (e) {
      if (!(e && e.name === 'ExitStatus')) post({abort: String(e)});
    }
  });
}

// A seek takes this machine to `tick`: possible while it has not read past
// it (waiting at a tick, it reads that tick again; composing, the next read
// is the tick after the last; still starting, the first read is tick 0).
function take(tick) {
  var next = machine.waiting ? machine.lastTicks : machine.lastTicks + 1;
  if (machine.goTo >= 0 || !machine.moduleArg || next > tick) {
    post({taken: false, at: machine.lastTicks});
    return;
  }
  machine.goTo = tick;
  machine.shown = true;
  canvas = new OffscreenCanvas(320, 200);
  machine.moduleArg.canvas = canvas;
  post({taken: true, at: Math.max(0, machine.lastTicks)});
}

self.onmessage = function (event) {
  var m = event.data;
  if (m.clock) {
    clock.pausedAt = m.clock.pausedAt;
    clock.pausedTotal = m.clock.pausedTotal;
    clock.paused = m.clock.paused;
  }
  if (m.audio) {
    audio.time = m.audio.time;
    audio.at = m.audio.at;
    audio.state = m.audio.state;
    audio.stamp = m.audio.stamp;
    audio.latency = m.audio.latency;
  }
  if (m.hold !== undefined) machine.held = m.hold;
  if (m.start) start(m.start);
  if (m.take !== undefined) take(m.take);
  if (m.key !== undefined) keys.push(m.key);
  if (m.ended !== undefined && blocks[m.ended]) {
    var node = blocks[m.ended];
    delete blocks[m.ended];
    if (node.onended) node.onended();
  }
};
