// The page bridge: window.__BRASK_INTERNALS__ is the one object through which a page of the
// launcher reaches the host, whatever carries the messages. The host puts this script before the
// page's own scripts. In the window, calls go to the script-message handler "brask" and the
// host hands its messages to deliver(). Under the loopback transport (--serve, a page over
// http://127.0.0.1), calls are POSTed to /ipc, which answers them, and the host's other messages
// arrive as Server-Sent Events on /events, read through fetch so that the stream too carries the
// run's token in a header; the stream's first event names the page's session, which ties its
// calls to its channels and subscriptions. The token never becomes a cookie: browsers would send
// it to every server on 127.0.0.1, whatever its port.
//
// Page -> host: {"id", "cmd", "args"} as JSON text.
// Host -> page: {"id", "ok": true, "value"} or {"id", "ok": false, "error"} answers a call;
// {"callback", "payload"} calls a callback registered with transformCallback (channel messages
// {index, message} and {index, end: true}; events {event, id, payload}).
(function () {
  'use strict';
  if (window.__BRASK_INTERNALS__) return;

  const callbacks = new Map();
  const pending = new Map();
  const unsent = [];
  let nextCallback = 1;
  let nextCall = 1;
  let post = null;
  let assetBase = null;
  let assetQuery = '';

  function send(text) {
    if (post) post(text);
    else unsent.push(text);
  }

  const internals = {
    metadata: { currentWindow: { label: 'main' } },

    // Registers a function the host may call; answers its number.
    transformCallback(callback, once = false) {
      const id = nextCallback++;
      callbacks.set(id, (payload) => {
        if (once) callbacks.delete(id);
        if (callback) callback(payload);
      });
      return id;
    },

    unregisterCallback(id) {
      callbacks.delete(id);
    },

    // Calls a command; resolves with its value, rejects with its error (an error record or the
    // shell's text).
    invoke(cmd, args = {}, options) {
      void options;
      return new Promise((resolve, reject) => {
        const id = nextCall++;
        let text;
        try {
          text = JSON.stringify({ id, cmd, args });
        } catch (e) {
          reject(String(e));
          return;
        }
        pending.set(id, { resolve, reject });
        send(text);
      });
    },

    // The URL under which the page may load a local file (the host decides which files).
    convertFileSrc(path, protocol = 'asset') {
      if (assetBase !== null && protocol === 'asset') {
        return assetBase + encodeURIComponent(path) + assetQuery;
      }
      return `${protocol}://localhost/${encodeURIComponent(path)}`;
    },

    deliver(message) {
      if (typeof message === 'string') message = JSON.parse(message);
      if (message === null || typeof message !== 'object') return;
      if ('callback' in message) {
        const callback = callbacks.get(message.callback);
        if (callback) callback(message.payload);
        return;
      }
      const call = pending.get(message.id);
      if (!call) return;
      pending.delete(message.id);
      if (message.ok) call.resolve(message.value);
      else call.reject(message.error);
    },

    attachTransport(sender) {
      post = sender;
      while (unsent.length > 0) post(unsent.shift());
    },
  };

  Object.defineProperty(window, '__BRASK_INTERNALS__', {
    value: internals,
    writable: false,
    configurable: false,
  });

  // The page's address under the loopback transport carries the run's token and the key of the
  // local files it may load. They move out of the address into the tab's session storage, which
  // is kept per port (unlike cookies) and outlives a reload.
  function loopbackKeys() {
    let token = null;
    let asset = null;
    try {
      const params = new URLSearchParams(window.location.search);
      token = params.get('token');
      asset = params.get('asset');
      const storage = window.sessionStorage;
      if (token) {
        storage.setItem('brask-token', token);
        storage.setItem('brask-asset', asset || '');
        params.delete('token');
        params.delete('asset');
        const query = params.toString();
        const { pathname, hash } = window.location;
        window.history.replaceState(
          window.history.state,
          '',
          pathname + (query ? `?${query}` : '') + hash,
        );
      } else {
        token = storage.getItem('brask-token');
        asset = storage.getItem('brask-asset');
      }
    } catch (e) {
      void e;
    }
    return { token: token || '', asset: asset || '' };
  }

  // A call the loopback transport could not hand over is rejected with the reason.
  async function postCall(keys, session, text) {
    const id = JSON.parse(text).id;
    let answer;
    try {
      const response = await fetch('/ipc', {
        method: 'POST',
        headers: {
          'Content-Type': 'application/json',
          'Brask-Token': keys.token,
          'Brask-Session': session,
        },
        body: text,
      });
      answer = response.ok
        ? await response.json()
        : { id, ok: false, error: `HTTP ${response.status} ${await response.text()}`.trim() };
    } catch (e) {
      answer = { id, ok: false, error: String(e) };
    }
    internals.deliver(answer);
  }

  // One block of an event stream: its event name and its data lines joined.
  function parseEvent(block) {
    let name = 'message';
    const data = [];
    for (const line of block.split('\n')) {
      if (line.startsWith(':')) continue;
      const colon = line.indexOf(':');
      const field = colon < 0 ? line : line.slice(0, colon);
      let value = colon < 0 ? '' : line.slice(colon + 1);
      if (value.startsWith(' ')) value = value.slice(1);
      if (field === 'event') name = value;
      else if (field === 'data') data.push(value);
    }
    return data.length > 0 ? { name, data: data.join('\n') } : null;
  }

  // Like an EventSource, a stream that ends comes back after a pause as a new session; one that
  // is refused does not.
  async function openEvents(keys) {
    let response;
    try {
      response = await fetch('/events', {
        headers: { 'Brask-Token': keys.token },
        cache: 'no-store',
      });
    } catch {
      response = null;
    }
    if (response && !response.ok) return;
    try {
      const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
      let buffer = '';
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        buffer += value;
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const event = parseEvent(buffer.slice(0, end));
          buffer = buffer.slice(end + 2);
          if (!event) continue;
          if (event.name === 'session') {
            const session = event.data;
            internals.attachTransport((text) => postCall(keys, session, text));
          } else {
            // One message the page cannot take costs that message, not the stream.
            try {
              internals.deliver(event.data);
            } catch (e) {
              void e;
            }
          }
        }
      }
    } catch (e) {
      void e;
    }
    setTimeout(() => openEvents(keys), 1000);
  }

  function attachLoopback() {
    const keys = loopbackKeys();
    assetBase = '/asset/';
    assetQuery = `?asset=${encodeURIComponent(keys.asset)}`;
    openEvents(keys);
  }

  const handler =
    window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brask;
  if (handler) internals.attachTransport((text) => handler.postMessage(text));
  else if (window.location && window.location.protocol === 'http:' && typeof fetch === 'function') {
    attachLoopback();
  }

  // The window has no frame of the system: an element marked data-brask-drag-region moves the
  // window when dragged and maximizes or restores it on a double click.
  document.addEventListener('mousedown', (event) => {
    const target = event.target;
    if (
      event.button !== 0 ||
      !(target instanceof Element) ||
      !target.hasAttribute('data-brask-drag-region')
    ) {
      return;
    }
    event.preventDefault();
    const cmd =
      event.detail === 2
        ? 'plugin:window|internal_toggle_maximize'
        : 'plugin:window|start_dragging';
    internals.invoke(cmd).catch(() => {});
  });
})();
