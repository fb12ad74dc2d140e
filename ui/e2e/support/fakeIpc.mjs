// A stand-in for the host's window.__CORVANE_IPC__ (docs/bridge.md), shared by the
// Vitest suite and the Playwright runs. It must stay self-contained: Playwright sends
// its source text into the page.
//
// config.answers: { cmd: { value } | { error } } overrides the default answers;
// config.hold: commands whose answers wait until the test settles them.
// Unless overridden, images and the tray icon behave as the host's do: `images` holds
// the bytes of every image not yet released, `trays` every icon by id, and
// `pressTray` sends an event to the icon's click action.
// The page-side handle is window.__CORVANE_FAKE__.
export function installFakeIpc(config = {}) {
  const defaults = {
    get_demo_mode: { value: false },
    get_latest_notifications: { value: [] },
    display_reminder: { value: null },
    resize_window: { value: null },
    check_is_dark_themed: { value: false },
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
    images: new Map(),
    trays: new Map(),
    pressTray(fields = {}) {
      const tray = fake.trays.get('tray');
      if (!tray || tray.handler === null) throw new Error('no click action on the tray icon');
      callbacks.get(tray.handler)?.({ type: 'Click', id: 'tray', button: 'Left', buttonState: 'Down', ...fields });
    },
    // The bytes of the image that the tray icon shows now.
    trayImage() {
      const set = fake.calls.filter((call) => call.cmd === 'plugin:tray|set_icon').at(-1);
      return set ? set.image : undefined;
    },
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

  const stateful = {
    'plugin:event|listen': (args) => {
      const eventId = nextId++;
      listeners.set(eventId, { event: args.event, handler: args.handler });
      return eventId;
    },
    'plugin:tray|get_by_id': (args) => fake.trays.get(args.id)?.rid ?? null,
    'plugin:tray|new': ({ options }) => {
      if (fake.trays.has(options.id)) throw `a tray icon with id ${options.id} already exists`;
      const rid = nextId++;
      fake.trays.set(options.id, { rid, handler: options.handler, tooltip: options.tooltip });
      return [rid, options.id];
    },
    'plugin:tray|remove_by_id': (args) => {
      fake.trays.delete(args.id);
      return null;
    },
    'plugin:image|from_bytes': (args) => {
      const rid = nextId++;
      fake.images.set(rid, args.bytes);
      return rid;
    },
    'plugin:resources|close': (args) => {
      if (!fake.images.delete(args.rid)) throw `resource ${args.rid} does not exist`;
      return null;
    },
  };

  function answer(cmd, args) {
    if (cmd in stateful && !(cmd in fake.answers)) {
      try {
        return Promise.resolve(stateful[cmd](args));
      } catch (error) {
        return Promise.reject(error);
      }
    }
    if (cmd === 'dismiss_notification' && !(cmd in fake.answers)) return Promise.resolve(args.notificationId);
    const known = fake.answers[cmd] || { value: null };
    return 'error' in known ? Promise.reject(known.error) : Promise.resolve(known.value);
  }

  window.__CORVANE_FAKE__ = fake;
  window.__CORVANE_IPC__ = {
    invoke(cmd, args) {
      const call = { cmd, args: JSON.parse(JSON.stringify(args)) };
      if (cmd === 'plugin:tray|set_icon') call.image = fake.images.get(args.icon);
      fake.calls.push(call);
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
