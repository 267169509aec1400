// A small client of the browser's DevTools protocol over a pipe
// (--remote-debugging-pipe: JSON messages ended by NUL on descriptors 3 and
// 4), enough to load a page, click on it and read from it.
'use strict';

const {spawn} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const CHROMIUM = process.env.AFTERIMAGE_CHROMIUM || '/usr/bin/chromium';

class Browser {
  constructor(proc, profile) {
    this.proc = proc;
    this.profile = profile;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    this.exited = false;
    let buffered = '';
    proc.stdio[4].on('data', (chunk) => {
      buffered += chunk.toString('utf8');
      let end;
      while ((end = buffered.indexOf('\0')) >= 0) {
        const message = JSON.parse(buffered.slice(0, end));
        buffered = buffered.slice(end + 1);
        this.dispatch(message);
      }
    });
    const exited = () => {
      this.exited = true;
      for (const {reject} of this.pending.values()) reject(new Error('the browser has exited'));
      this.pending.clear();
    };
    proc.stdio[3].on('error', () => {});  // writes after the browser has gone
    proc.on('exit', exited);
    proc.on('error', exited);  // it could not be started
  }

  static launch(extraArgs = []) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'afterimage-chromium-'));
    const args = [
      '--headless=new', '--remote-debugging-pipe', '--no-sandbox', '--no-first-run',
      '--no-default-browser-check', '--disable-gpu', '--disable-extensions',
      '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
      `--user-data-dir=${profile}`, ...extraArgs, 'about:blank',
    ];
    const proc = spawn(CHROMIUM, args, {stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe']});
    proc.stderr.on('data', () => {});  // the browser's own chatter
    return new Browser(proc, profile);
  }

  dispatch(message) {
    if (message.id !== undefined) {
      const waiting = this.pending.get(message.id);
      if (!waiting) return;
      this.pending.delete(message.id);
      if (message.error) waiting.reject(new Error(`${waiting.method}: ${message.error.message}`));
      else waiting.resolve(message.result);
      return;
    }
    for (const listener of this.listeners) listener(message);
  }

  // Resolves to the answer; fails when the browser exits or takes longer
  // than a minute.
  send(method, params = {}, sessionId = undefined) {
    if (this.exited) return Promise.reject(new Error('the browser has exited'));
    const id = this.nextId++;
    const message = {id, method, params};
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`${method}: no answer from the browser`));
      }, 60000);
      const settle = (f) => (value) => {
        clearTimeout(timer);
        f(value);
      };
      this.pending.set(id, {resolve: settle(resolve), reject: settle(reject), method});
      this.proc.stdio[3].write(JSON.stringify(message) + '\0');
    });
  }

  on(listener) {
    this.listeners.push(listener);
  }

  // A new tab, attached: returns a Page.
  async newPage() {
    const {targetId} = await this.send('Target.createTarget', {url: 'about:blank'});
    const {sessionId} = await this.send('Target.attachToTarget', {targetId, flatten: true});
    const page = new Page(this, sessionId);
    await page.send('Page.enable');
    await page.send('Runtime.enable');
    return page;
  }

  async close() {
    if (!this.exited) {
      try {
        await Promise.race([this.send('Browser.close'), new Promise((r) => setTimeout(r, 3000))]);
      } catch (e) { /* already gone */ }
    }
    if (!this.exited) {
      this.proc.kill('SIGKILL');
      await new Promise((r) => this.proc.once('exit', r));
    }
    // The browser's helpers may hold the pipes and the profile a moment
    // longer: let go of the pipes, and leave the profile if it will not go.
    for (const stream of this.proc.stdio) if (stream) stream.destroy();
    this.proc.unref();
    try {
      fs.rmSync(this.profile, {recursive: true, force: true, maxRetries: 10, retryDelay: 200});
    } catch (e) { /* a temporary folder */ }
  }
}

class Page {
  constructor(browser, sessionId) {
    this.browser = browser;
    this.sessionId = sessionId;
    this.log = [];
    browser.on((message) => {
      if (message.sessionId !== sessionId) return;
      if (message.method === 'Runtime.consoleAPICalled') {
        this.log.push(message.params.args.map((a) => a.value !== undefined ? a.value : a.description).join(' '));
      } else if (message.method === 'Runtime.exceptionThrown') {
        this.log.push('exception: ' + JSON.stringify(message.params.exceptionDetails.exception ||
                                                      message.params.exceptionDetails.text));
      }
    });
  }

  send(method, params = {}) {
    return this.browser.send(method, params, this.sessionId);
  }

  // Loads `url` and waits for its load event.
  async navigate(url, timeoutMs = 60000) {
    let timer;
    const loaded = new Promise((resolve, reject) => {
      this.browser.on((message) => {
        if (message.sessionId === this.sessionId && message.method === 'Page.loadEventFired') resolve();
      });
      timer = setTimeout(() => reject(new Error(`${url} did not load within ${timeoutMs} ms`)), timeoutMs);
    });
    try {
      await this.send('Page.navigate', {url});
      await loaded;
    } finally {
      clearTimeout(timer);
    }
  }

  // The value of a JavaScript expression (promises awaited).
  async evaluate(expression) {
    const result = await this.send('Runtime.evaluate', {expression, returnByValue: true, awaitPromise: true});
    if (result.exceptionDetails) {
      throw new Error(`evaluate ${expression}: ${JSON.stringify(result.exceptionDetails.exception || result.exceptionDetails.text)}`);
    }
    return result.result.value;
  }

  // Waits until the expression is true; fails with `what` after timeoutMs.
  async waitFor(expression, what, timeoutMs = 30000) {
    const until = Date.now() + timeoutMs;
    let failure = '';
    for (;;) {
      try {
        if (await this.evaluate(`Boolean(${expression})`)) return;
      } catch (e) {
        failure = `\nlast error: ${e.message}`;
      }
      if (Date.now() > until) {
        throw new Error(`timed out waiting for ${what}${failure}; page log:\n${this.log.join('\n')}`);
      }
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  // A real mouse click in the middle of the element `selector`.
  async click(selector) {
    const box = await this.evaluate(`(() => {
      const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return {x: r.left + r.width / 2, y: r.top + r.height / 2};
    })()`);
    for (const type of ['mouseMoved', 'mousePressed', 'mouseReleased']) {
      await this.send('Input.dispatchMouseEvent', {type, x: box.x, y: box.y, button: 'left', clickCount: 1});
    }
  }
}

module.exports = {Browser};
