// The page's side of the engine bridge (docs/bridge.md).
//
//   await view.GetLang()         calls a native operation; the promise gives
//                                its result, or rejects with a TypeError when
//                                the program has no such operation.
//   function MakePeProc(p) {...} a global function the program may call.
//
// Include it with <script src="~engine/bridge.js"></script>. The channel opens
// once the page has loaded, so that its global functions exist when the
// first notifications arrive.
(function () {
  'use strict';

  const base = document.currentScript.src;
  const address = (name) => new URL(name, base).href;
  let session = null;
  let opened;
  const ready = new Promise((resolve) => { opened = resolve; });

  // Page values to their JSON form: whole numbers in the 32-bit range are
  // integers, other numbers floats (written with a '.' or exponent by JSON).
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

  // JSON forms to page values: symbol-kind strings become strings.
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

  function post(name, message) {
    return fetch(address(name), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(message),
    });
  }

  async function call(name, args) {
    await ready;
    const response = await post('call', { session, name, args: args.map(encode) });
    if (!response.ok) throw new Error('the program refused the call ' + name + ' (' + response.status + ')');
    const answer = await response.json();
    if (!answer.handled) throw new TypeError('view.' + name + ' is not a function');
    return decode(answer.result);
  }

  function run(message) {
    const target = window[message.name];
    if (typeof target !== 'function') return { status: 'missing' };
    try {
      return { status: 'ran', result: encode(target.apply(window, message.args.map(decode))) };
    } catch (error) {
      return { status: 'threw', error: String(error && error.message !== undefined ? error.message : error) };
    }
  }

  function connect() {
    const channel = new EventSource(address('channel'));
    channel.addEventListener('hello', (event) => {
      const hello = JSON.parse(event.data);
      session = hello.session;
      // What the program is doing (the disk list, a job that runs) comes
      // first, so that a reloaded page shows it before anything else.
      for (const call of Array.isArray(hello.state) ? hello.state : []) {
        if (call && typeof call.name === 'string' && Array.isArray(call.args)) run(call);
      }
      opened();
    });
    channel.addEventListener('call', (event) => {
      const message = JSON.parse(event.data);
      const answer = run(message);
      answer.session = session;
      answer.id = message.id;
      post('reply', answer);
    });
    channel.addEventListener('error', () => {
      // Refused while a page of an earlier load is still open: try again.
      if (channel.readyState === EventSource.CLOSED) setTimeout(connect, 1000);
    });
  }

  window.view = new Proxy({}, {
    get: (target, name) => (typeof name === 'string' && name !== 'then')
      ? (...args) => call(name, args)
      : undefined,
  });

  if (document.readyState === 'complete') connect();
  else window.addEventListener('load', connect);
})();
