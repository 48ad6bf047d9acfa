// The one way from the page to the program. Every command call, window
// operation, store access and network request goes through a `Bridge`; the
// rest of the page never touches the shell's globals. The program's web view
// provides a message handler "quelto" whose postMessage answers with a
// promise; the program sends events back by calling `__queltoNative.emit`.

export type CommandArgs = Record<string, unknown>;

export interface HttpRequest {
  url: string;
  method: "GET" | "POST";
  headers?: Record<string, string>;
  body?: string;
}

export interface HttpResponse {
  status: number;
  body: string;
}

// The updater's answer to a check. The program checks the update's
// signature against the updater key of its settings before it answers;
// `signatureVerified` tells the page whether that check passed.
export type UpdateCheck =
  | { available: false }
  | { available: true; version: string; notes: string; signatureVerified: boolean };

// Addresses of the remote services the page talks to; null where the
// deployment sets none.
export interface PageSettings {
  analyticsAddress: string | null;
  analyticsToken: string | null;
  makerServiceUrl: string | null;
  suggestionServiceUrl: string | null;
}

// A file, address or application whose opener gave up after the call that
// started it had answered; `reason` is the opener's own.
export interface OpenFailure {
  what: "file" | "address" | "application";
  target: string;
  reason: string;
}

export interface Bridge {
  invoke<T = unknown>(command: string, args?: CommandArgs): Promise<T>;
  window: {
    show(): Promise<void>;
    hide(): Promise<void>;
    setFocus(): Promise<void>;
    isVisible(): Promise<boolean>;
    // Returns the function that stops listening.
    onFocusChanged(listener: (focused: boolean) => void): () => void;
  };
  shortcut: {
    register(accelerator: string, handler: () => void): Promise<void>;
  };
  app: {
    version(): Promise<string>;
    relaunch(): Promise<void>;
    settings(): Promise<PageSettings>;
  };
  clipboard: {
    writeText(text: string): Promise<void>;
  };
  http: {
    request(request: HttpRequest): Promise<HttpResponse>;
  };
  updater: {
    check(): Promise<UpdateCheck>;
    install(): Promise<void>;
  };
  store: {
    get<T>(key: string): Promise<T | null>;
    set(key: string, value: unknown): Promise<void>;
    save(): Promise<void>;
  };
  opener: {
    // Returns the function that stops listening.
    onFailure(listener: (failure: OpenFailure) => void): () => void;
  };
}

// --- The program's side -----------------------------------------------------

interface NativeHost {
  postMessage(message: unknown): Promise<unknown>;
}

interface NativeEvents {
  emit(event: string, payload: unknown): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { quelto?: NativeHost } };
    __queltoNative?: NativeEvents;
  }
}

export function hasNativeHost(): boolean {
  return typeof window !== "undefined" && !!window.webkit?.messageHandlers?.quelto;
}

// Messages are {channel, op, ...}; "command" carries {name, args}.
export function createNativeBridge(): Bridge {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  window.__queltoNative = {
    emit(event, payload) {
      for (const listener of listeners.get(event) ?? []) listener(payload);
    },
  };
  const listen = (event: string, listener: (payload: unknown) => void) => {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(listener);
    return () => void set!.delete(listener);
  };
  const post = async <T>(channel: string, op: string, body: object = {}): Promise<T> => {
    const host = window.webkit?.messageHandlers?.quelto;
    if (!host) throw new Error("the program's bridge is not available");
    return (await host.postMessage({ channel, op, ...body })) as T;
  };
  const done = async (p: Promise<unknown>) => void (await p);

  return {
    invoke: (name, args = {}) => post("command", "invoke", { name, args }),
    window: {
      show: () => done(post("window", "show")),
      hide: () => done(post("window", "hide")),
      setFocus: () => done(post("window", "focus")),
      isVisible: () => post<boolean>("window", "isVisible"),
      onFocusChanged: (listener) =>
        listen("focus-changed", (payload) => listener(!!(payload as { focused?: boolean })?.focused)),
    },
    shortcut: {
      async register(accelerator, handler) {
        await post("shortcut", "register", { accelerator });
        listen("shortcut", (payload) => {
          if ((payload as { accelerator?: string })?.accelerator === accelerator) handler();
        });
      },
    },
    app: {
      version: () => post<string>("app", "version"),
      relaunch: () => done(post("app", "relaunch")),
      settings: () => post<PageSettings>("app", "settings"),
    },
    clipboard: { writeText: (text) => done(post("clipboard", "writeText", { text })) },
    http: { request: (request) => post<HttpResponse>("http", "request", { request }) },
    updater: {
      check: () => post<UpdateCheck>("updater", "check"),
      install: () => done(post("updater", "install")),
    },
    store: {
      get: <T>(key: string) => post<T | null>("store", "get", { key }),
      set: (key, value) => done(post("store", "set", { key, value })),
      save: () => done(post("store", "save")),
    },
    opener: {
      onFailure: (listener) => listen("open-failed", (payload) => listener(payload as OpenFailure)),
    },
  };
}

// The text of a failed call's reason, as the program gave it.
export function refusalText(refusal: unknown): string {
  if (refusal instanceof Error) return refusal.message;
  return String(refusal);
}

// --- The bridge in use ------------------------------------------------------

let current: Bridge | null = null;

export function setBridge(bridge: Bridge): void {
  current = bridge;
}

export function bridge(): Bridge {
  if (!current) throw new Error("the bridge is not set up");
  return current;
}
