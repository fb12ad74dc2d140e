// A stand-in for the host's window.__CORVANE_IPC__ (docs/bridge.md), shared by the
// Vitest suite and the Playwright runs. It must stay self-contained: Playwright sends
// its source text into the page.
//
// config.answers: { cmd: { value } | { error } } overrides the default answers;
// config.hold: commands whose answers wait until the test settles them.
// The page-side handle is window.__CORVANE_FAKE__.
export function installFakeIpc(config = {}) {
  const defaults = {
    get_demo_mode: { value: false },
    get_latest_notifications: { value: [] },
    display_reminder: { value: null },
    resize_window: { value: null },
    check_is_dark_themed: { value: false },
    'plugin:tray|get_by_id': { value: null },
    'plugin:tray|new': { value: [1, 'tray'] },
    'plugin:image|from_bytes': { value: 2 },
    'plugin:window|is_visible': { value: false },
    'plugin:window|is_minimized': { value: false },
  };
  const callbacks = new Map();
  const listeners = new Map();
  let nextId = 1;

  const fake = {
    calls: [],
    answers: Object.assign({}, defaults, config.answers || {}),
    hold: new Set(config.hold || []),
    pending: [],
    emit(event, payload) {
      for (const [eventId, entry] of listeners) {
        if (entry.event === event) callbacks.get(entry.handler)?.({ event, id: eventId, payload });
      }
    },
    // Settles the oldest held call of `cmd` with { value } or { error }.
    settle(cmd, answer) {
      const index = fake.pending.findIndex((call) => call.cmd === cmd);
      if (index < 0) throw new Error(`no pending ${cmd}`);
      const [call] = fake.pending.splice(index, 1);
      if ('error' in answer) call.reject(answer.error);
      else call.resolve(answer.value);
    },
    commands() {
      return fake.calls.map((call) => call.cmd);
    },
  };

  function answer(cmd, args) {
    if (cmd === 'plugin:event|listen' && !(cmd in (config.answers || {}))) {
      const eventId = nextId++;
      listeners.set(eventId, { event: args.event, handler: args.handler });
      return Promise.resolve(eventId);
    }
    if (cmd === 'dismiss_notification' && !(cmd in fake.answers)) return Promise.resolve(args.notificationId);
    const known = fake.answers[cmd] || { value: null };
    return 'error' in known ? Promise.reject(known.error) : Promise.resolve(known.value);
  }

  window.__CORVANE_FAKE__ = fake;
  window.__CORVANE_IPC__ = {
    invoke(cmd, args) {
      fake.calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
      if (fake.hold.has(cmd)) {
        return new Promise((resolve, reject) => fake.pending.push({ cmd, args, resolve, reject }));
      }
      return answer(cmd, args);
    },
    callback(fn) {
      const id = nextId++;
      callbacks.set(id, fn);
      return id;
    },
    uncallback(id) {
      callbacks.delete(id);
    },
    dispatch(id, payload) {
      callbacks.get(id)?.(payload);
    },
  };
}
