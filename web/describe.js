// Writes the site's index.html from web/index.html at build time, with what
// the program itself says about the show (scripts/web.sh runs it once on the
// virtual clock for this): its title, author and credits from the console
// text, and its length, the first tick of every order and the scenes from
// the status log (--status-log: the tick, order and row of every
// play-status read, the last one ending the show) and the positions file
// (--positions: one line a frame with the background, title and object it
// used). The page needs nothing else before its program has loaded.
//   node web/describe.js TEMPLATE CONSOLE.txt STATUS.log POSITIONS.csv POSTER_TICK SITE
'use strict';

const fs = require('fs');
const path = require('path');

const TICK_RATE = 70;

function escapeHtml(text) {
  return text.replace(/[&<>"]/g, (c) => ({'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;'}[c]));
}

// The console text: the banner's first lines, the credits block after
// "Credits:" and the address after "For more information:".
function readConsole(text) {
  const lines = text.split('\n');
  const credits = [];
  const at = lines.lastIndexOf('Credits:');
  if (at < 0) throw new Error('the console text has no credits');
  for (let i = at + 1; i < lines.length && / - /.test(lines[i]); ++i) {
    const [role, who] = lines[i].split(' - ').map((s) => s.trim());
    credits.push({role, who});
  }
  const more = lines.indexOf('For more information:');
  return {title: lines[0].trim(), author: lines[1].trim(), event: lines[3].trim(), credits,
          web: more >= 0 ? lines[more + 1].trim() : ''};
}

// The status log: the show's length (the tick of the read that ends it)
// and each order's first tick.
function readStatus(text) {
  const orderStart = [];
  let ticks = 0;
  for (const line of text.trim().split('\n')) {
    const [tick, order] = line.split(' ').map(Number);
    if (orderStart[order] === undefined) orderStart[order] = tick;
    ticks = Math.max(ticks, tick);
  }
  return {ticks, orderStart};
}

// The positions file: the scenes, a scene being a run of orders that show
// the same object and title.
function readScenes(text, orderStart) {
  const rows = text.trim().split('\n').slice(1).map((line) => line.split(','));
  const byOrder = new Map();
  for (const [, order, , , , background, overlay, object] of rows) {
    const o = Number(order);
    if (!byOrder.has(o)) byOrder.set(o, new Map());
    const key = `${object}|${overlay}|${object === '' && overlay === '' ? background : ''}`;
    const counts = byOrder.get(o);
    counts.set(key, (counts.get(key) || 0) + 1);
  }
  const scenes = [];
  for (const [order, counts] of [...byOrder.entries()].sort((a, b) => a[0] - b[0])) {
    const key = [...counts.entries()].sort((a, b) => b[1] - a[1])[0][0];
    const previous = scenes[scenes.length - 1];
    if (previous && previous.key === key) {
      previous.lastOrder = order;
    } else {
      scenes.push({key, firstOrder: order, lastOrder: order, tick: orderStart[order]});
    }
  }
  return scenes.map(({firstOrder, lastOrder, tick}) => ({firstOrder, lastOrder, tick}));
}

function clock(ticks) {
  const seconds = ticks / TICK_RATE;
  const m = Math.floor(seconds / 60);
  const s = seconds - 60 * m;
  return `${m}:${s.toFixed(1).padStart(4, '0')}`;
}

function main() {
  const [template, consoleFile, statusFile, positionsFile, posterTick, site] = process.argv.slice(2);
  if (!site) {
    console.error('usage: node web/describe.js TEMPLATE CONSOLE.txt STATUS.log POSITIONS.csv POSTER_TICK SITE');
    process.exit(2);
  }
  const about = readConsole(fs.readFileSync(consoleFile, 'utf8'));
  const show = readStatus(fs.readFileSync(statusFile, 'utf8'));
  show.scenes = readScenes(fs.readFileSync(positionsFile, 'utf8'), show.orderStart);
  // Every file the page loads before Play, and its size, for the progress bar.
  const files = {};
  for (const name of fs.readdirSync(site)) {
    if (/\.(s3m|asc|jpg|pcx|wasm)$/.test(name)) {
      files[name] = fs.statSync(path.join(site, name)).size;
    }
  }
  const data = {title: about.title, ticks: show.ticks, tickRate: TICK_RATE, posterTick: Number(posterTick),
                orderStart: show.orderStart, scenes: show.scenes, files};
  const credits = about.credits.map(({role, who}) =>
    `<dt>${escapeHtml(role)}</dt><dd>${escapeHtml(who)}</dd>`).join('');
  const scenes = show.scenes.map(({firstOrder, lastOrder, tick}, i) => {
    const orders = firstOrder === lastOrder ? `order ${firstOrder}` : `orders ${firstOrder}-${lastOrder}`;
    return `<li><a href="?order=${firstOrder}" data-tick="${tick}">${clock(tick)} Scene ${i + 1} (${orders})</a></li>`;
  }).join('\n      ');
  const fill = {
    TITLE: escapeHtml(about.title),
    AUTHOR: escapeHtml(about.author),
    EVENT: escapeHtml(about.event),
    WEB: escapeHtml(about.web),
    LENGTH: clock(show.ticks),
    CREDITS: credits,
    SCENES: scenes,
    // In a script element: "<" is written as \u003c so no tag can end it.
    SHOW_JSON: JSON.stringify(data).replace(/</g, '\\u003c'),
  };
  const page = fs.readFileSync(template, 'utf8').replace(/\{\{([A-Z_]+)\}\}/g, (whole, name) => {
    if (!(name in fill)) throw new Error(`the template names ${whole}, which is not known`);
    return fill[name];
  });
  fs.writeFileSync(path.join(site, 'index.html'), page);
}

main();
