// A stand-in for the engine's page bridge (~engine/bridge.js) with the same
// contract towards the page:
//
//   await view.Name(...)   resolves with the scripted answer of Name, or
//                          rejects with a TypeError when Name has none (the
//                          program has no such operation);
//   window.__bridge.notify(name, args)
//                          calls the page's global function like the
//                          program's notifications do.
//
// Answers are written in the bridge's JSON form (null for undefined,
// {"float": "100"}, {"symbol": "text"}), set before the page loads through
// window.__velmoraAnswers, or later with __bridge.answer(name, value).
// __bridge.hold(name) keeps the next calls of name pending until
// __bridge.release(name, value). Every call is recorded in __bridge.calls.
(function () {
  'use strict';

  const HOLD = '\u0000hold';
  const answers = Object.assign(Object.create(null), window.__velmoraAnswers || {});
  const pending = Object.create(null);
  let opened;
  const ready = new Promise((resolve) => { opened = resolve; });

  function decode(value) {
    if (value === null) return undefined;
    if (Array.isArray(value)) return value.map(decode);
    if (typeof value === 'object') {
      if ('symbol' in value) return value.symbol;
      if ('error' in value) return new Error(value.error);
      if ('float' in value) return Number(value.float);
    }
    return value;
  }

  // Arguments are recorded in the JSON form the engine's bridge sends
  // (src/engine/page/bridge.js): numbers as JSON numbers, NaN and infinities
  // as {"float": ...}, other objects as their text.
  function encode(value) {
    if (value === undefined || value === null) return null;
    switch (typeof value) {
      case 'boolean':
      case 'string':
        return value;
      case 'number':
        if (Number.isNaN(value)) return { float: 'NaN' };
        if (!Number.isFinite(value)) return { float: value > 0 ? 'Infinity' : '-Infinity' };
        return value;
      default:
        if (Array.isArray(value)) return value.map(encode);
        return String(value);
    }
  }

  async function call(name, args) {
    window.__bridge.calls.push({ name, args: args.map(encode) });
    await ready;
    if (!(name in answers)) throw new TypeError('view.' + name + ' is not a function');
    const answer = answers[name];
    if (answer === HOLD) {
      return new Promise((resolve) => {
        (pending[name] = pending[name] || []).push(resolve);
      });
    }
    return decode(answer);
  }

  window.__bridge = {
    calls: [],
    answer(name, value) { answers[name] = value; },
    forget(name) { delete answers[name]; },
    hold(name) { answers[name] = HOLD; },
    // Answers the oldest held call of name; false when none is waiting.
    release(name, value) {
      const waiting = pending[name];
      if (!waiting || waiting.length === 0) return false;
      waiting.shift()(decode(value));
      return true;
    },
    heldCount(name) { return (pending[name] || []).length; },
    notify(name, args) {
      const target = window[name];
      if (typeof target !== 'function') return { status: 'missing' };
      try {
        return { status: 'ran', result: encode(target.apply(window, args.map(decode))) };
      } catch (error) {
        return { status: 'threw', error: String(error && error.message) };
      }
    },
  };

  window.view = new Proxy({}, {
    get: (target, name) => (typeof name === 'string' && name !== 'then')
      ? (...args) => call(name, args)
      : undefined,
  });

  if (document.readyState === 'complete') opened();
  else window.addEventListener('load', opened);
})();
