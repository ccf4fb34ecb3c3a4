// What the interface's bindings stand on: commands, progress channels, events and local file
// URLs, over window.__BRASK_INTERNALS__ (ui/bridge/bridge.js). The web front end carries the
// same pieces in its own bindings.
const brask = (() => {
  'use strict';
  const internals = () => window.__BRASK_INTERNALS__;

  function invoke(cmd, args = {}, options) {
    return internals().invoke(cmd, args, options);
  }

  // A progress channel: its handler gets the host's messages strictly in index order; the end
  // marker unregisters it once every message before it was handed on.
  class Channel {
    constructor(onmessage) {
      this.onmessage = onmessage || (() => {});
      this.nextIndex = 0;
      this.buffered = new Map();
      this.endIndex = null;
      this.id = internals().transformCallback((payload) => this.receive(payload));
    }

    receive(payload) {
      if (payload.end) this.endIndex = payload.index;
      else this.buffered.set(payload.index, payload.message);
      while (this.buffered.has(this.nextIndex)) {
        const message = this.buffered.get(this.nextIndex);
        this.buffered.delete(this.nextIndex);
        this.nextIndex += 1;
        this.onmessage(message);
      }
      if (this.endIndex !== null && this.nextIndex >= this.endIndex) {
        internals().unregisterCallback(this.id);
      }
    }

    toJSON() {
      return `__CHANNEL__:${this.id}`;
    }
  }

  // Subscribes to an event; resolves to the function that ends the subscription. The handler
  // gets {event, id, payload}.
  async function listen(event, handler) {
    const callback = internals().transformCallback(handler);
    const eventId = await invoke('plugin:event|listen',
      { event, target: { kind: 'Any' }, handler: callback });
    return async () => {
      internals().unregisterCallback(callback);
      await invoke('plugin:event|unlisten', { event, eventId });
    };
  }

  function convertFileSrc(path, protocol) {
    return internals().convertFileSrc(path, protocol);
  }

  return { invoke, Channel, listen, convertFileSrc };
})();
