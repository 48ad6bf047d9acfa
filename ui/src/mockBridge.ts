// A stand-in for the program, for tests: answers commands from a table,
// keeps the page store in memory, and writes every call into one ordered
// log, so a test can tell what the page asked for and in which order.
import type { Bridge, CommandArgs, HttpRequest, HttpResponse, OpenFailure, PageSettings, UpdateCheck } from "./bridge";

type Answer = unknown | ((args: CommandArgs) => unknown);

export interface MockConfig {
  // Command name to its reply, or to a function of the arguments. A function
  // that throws rejects the call with the thrown text. Unknown commands are
  // rejected like the program does.
  commands?: Record<string, Answer>;
  // Commands whose calls stay pending until the test settles them.
  heldCommands?: string[];
  store?: Record<string, unknown>;
  storeFails?: boolean;
  version?: string;
  visible?: boolean;
  settings?: Partial<PageSettings>;
  http?: (request: HttpRequest) => HttpResponse;
  update?: UpdateCheck | "error";
  installFails?: boolean;
  shortcutFails?: boolean;
}

export interface MockCall {
  kind: string;
  name?: string;
  args?: unknown;
}

interface HeldCall {
  id: number;
  name: string;
  args: CommandArgs;
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

export interface MockControl {
  log: MockCall[];
  store: Record<string, unknown>;
  visible: boolean;
  held: HeldCall[];
  emitFocus(focused: boolean): void;
  // As the program tells of an opening that failed after its call.
  emitOpenFailure(failure: OpenFailure): void;
  // Settles once the page's handler has done its work.
  pressShortcut(accelerator: string, shown?: boolean): Promise<void>;
  // Settles the held call `id`; the reply is the configured answer unless
  // one is given.
  settle(id: number, reply?: unknown): void;
}

export function createMockBridge(config: MockConfig): { bridge: Bridge; control: MockControl } {
  const focusListeners = new Set<(focused: boolean) => void>();
  const openFailureListeners = new Set<(failure: OpenFailure) => void>();
  const shortcuts = new Map<string, (shown?: boolean) => void>();
  const control: MockControl = {
    log: [],
    store: structuredClone(config.store ?? {}),
    visible: config.visible ?? true,
    held: [],
    emitFocus(focused) {
      for (const listener of focusListeners) listener(focused);
    },
    emitOpenFailure(failure) {
      for (const listener of openFailureListeners) listener(failure);
    },
    async pressShortcut(accelerator, shown) {
      await (shortcuts.get(accelerator)?.(shown) as unknown);
    },
    settle(id, reply) {
      const index = control.held.findIndex((call) => call.id === id);
      if (index < 0) throw new Error(`no held call ${id}`);
      const [call] = control.held.splice(index, 1);
      if (reply !== undefined) call.resolve(reply);
      else answer(call.name, call.args).then(call.resolve, call.reject);
    },
  };
  let nextId = 0;
  const record = (kind: string, name?: string, args?: unknown) => {
    control.log.push({ kind, name, args: args === undefined ? undefined : structuredClone(args) });
  };
  const answer = async (name: string, args: CommandArgs): Promise<unknown> => {
    const commands = config.commands ?? {};
    if (!(name in commands)) throw `command ${name} not found`;
    const entry = commands[name];
    if (typeof entry !== "function") return structuredClone(entry);
    try {
      return await (entry as (a: CommandArgs) => unknown)(args);
    } catch (error) {
      throw String(error instanceof Error ? error.message : error);
    }
  };
  const storeOp = async <T>(op: () => T): Promise<T> => {
    if (config.storeFails) throw new Error("store unavailable");
    return op();
  };

  const bridge: Bridge = {
    invoke<T>(name: string, args: CommandArgs = {}): Promise<T> {
      record("command", name, args);
      if (config.heldCommands?.includes(name)) {
        return new Promise<T>((resolve, reject) => {
          control.held.push({ id: nextId++, name, args, resolve: resolve as (v: unknown) => void, reject });
        });
      }
      return answer(name, args) as Promise<T>;
    },
    window: {
      async show() {
        record("window", "show");
        control.visible = true;
      },
      async hide() {
        record("window", "hide");
        control.visible = false;
      },
      async setFocus() {
        record("window", "focus");
      },
      async isVisible() {
        return control.visible;
      },
      onFocusChanged(listener) {
        focusListeners.add(listener);
        return () => void focusListeners.delete(listener);
      },
    },
    shortcut: {
      async register(accelerator, handler) {
        record("shortcut", "register", accelerator);
        if (config.shortcutFails) throw new Error("shortcut taken");
        shortcuts.set(accelerator, handler);
      },
    },
    app: {
      async version() {
        return config.version ?? "0.0.28";
      },
      async relaunch() {
        record("app", "relaunch");
      },
      async settings() {
        return {
          analyticsAddress: null,
          analyticsToken: null,
          makerServiceUrl: null,
          suggestionServiceUrl: null,
          ...config.settings,
        };
      },
    },
    clipboard: {
      async writeText(text) {
        record("clipboard", "writeText", text);
      },
    },
    http: {
      async request(request) {
        record("http", request.method, request);
        if (!config.http) throw new Error("no network");
        return config.http(request);
      },
    },
    updater: {
      async check() {
        record("updater", "check");
        if (config.update === "error") throw new Error("update check failed");
        return config.update ?? { available: false };
      },
      async install() {
        record("updater", "install");
        if (config.installFails) throw new Error("install failed");
      },
    },
    store: {
      get: <T>(key: string) =>
        storeOp(() => {
          record("store", "get", key);
          return (key in control.store ? structuredClone(control.store[key]) : null) as T | null;
        }),
      set: (key, value) =>
        storeOp(() => {
          record("store", "set", { key, value });
          control.store[key] = structuredClone(value);
        }),
      save: () =>
        storeOp(() => {
          record("store", "save");
        }),
    },
    opener: {
      onFailure(listener) {
        openFailureListeners.add(listener);
        return () => void openFailureListeners.delete(listener);
      },
    },
  };
  return { bridge, control };
}
