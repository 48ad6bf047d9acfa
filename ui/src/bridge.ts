// The one way from the page to the program. Every command call, window
// operation, store access and network request goes through a `Bridge`; the
// rest of the page never touches the shell's globals. The program's web view
// provides a message handler "quelto" whose postMessage answers with a
// promise; the program sends events back by calling `__queltoNative.emit`.

export type CommandArgs = Record<string, unknown>;

// The program's bounds on what the page sends, in bytes of UTF-8; past them
// the program refuses the message or the call, or reads only a part of it.
// The page sends no text past them: it tells the user the text is too long.
// The longest message the program reads at all.
export const MAX_MESSAGE_BYTES = (1 << 20) + (64 << 10);
// The longest keyword the file search takes (the longest path).
export const MAX_KEYWORD_BYTES = 4096;
// What the calculator reads of a text: a line of at most 28 KB, and lines
// while their bytes, with a fixed cost of 10 for each line, add up to at
// most 40 KB. It reads no part of a line past either bound.
export const MAX_CALC_LINE_BYTES = 28 << 10;
export const MAX_CALC_TEXT_BYTES = 40 << 10;
export const CALC_LINE_COST_BYTES = 10;
// The longest value the store keeps under one key, as JSON text.
export const MAX_STORED_VALUE_BYTES = 1 << 20;

// The UTF-8 bytes of the character at `i` and the UTF-16 units it takes; a
// lone surrogate is written as U+FFFD, three bytes.
function characterAt(text: string, i: number): [bytes: number, units: number] {
  const unit = text.charCodeAt(i);
  if (unit < 0x80) return [1, 1];
  if (unit < 0x800) return [2, 1];
  const next = text.charCodeAt(i + 1);
  if (unit >= 0xd800 && unit < 0xdc00 && next >= 0xdc00 && next < 0xe000) return [4, 2];
  return [3, 1];
}

// The UTF-8 length of a text, counted without encoding it; the count stops
// once past `limit`.
export function utf8Length(text: string, limit = Infinity): number {
  let bytes = 0;
  for (let i = 0; i < text.length && bytes <= limit; ) {
    const [size, units] = characterAt(text, i);
    bytes += size;
    i += units;
  }
  return bytes;
}

// Whether the UTF-8 of `text` takes more than `maxBytes`.
export function longerThan(text: string, maxBytes: number): boolean {
  return text.length > maxBytes || (text.length * 3 > maxBytes && utf8Length(text, maxBytes) > maxBytes);
}

// At most the bytes the JSON text of `value` takes (its strings' lengths, a
// byte for each other value and the marks between them), counted without
// writing it; the count stops once past `limit`.
function jsonBytesAtLeast(value: unknown, limit: number): number {
  if (typeof value === "string") return value.length + 2;
  if (value === null || typeof value !== "object") return 1;
  let bytes = 2;
  const parts = Array.isArray(value) ? value : Object.entries(value).flat();
  for (let i = 0; i < parts.length && bytes <= limit; i++)
    bytes += jsonBytesAtLeast(parts[i], limit - bytes) + (i > 0 ? 1 : 0);
  return bytes;
}

// Whether the JSON text of `message` takes more than `maxBytes` of UTF-8.
export function exceedsBytes(message: unknown, maxBytes: number): boolean {
  // A message far over the bound is not written out to be measured.
  if (jsonBytesAtLeast(message, maxBytes) > maxBytes) return true;
  const text = JSON.stringify(message) ?? "";
  return text.length * 3 > maxBytes && utf8Length(text, maxBytes) > maxBytes;
}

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
    // `handler` is given whether the window was shown when the key went
    // down, as the program judged it; undefined where it cannot tell.
    register(accelerator: string, handler: (shown?: boolean) => void): Promise<void>;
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
    const message = { channel, op, ...body };
    // Refused here as the program would refuse it, before the web view
    // carries it over and the program's window waits while it is copied.
    if (exceedsBytes(message, MAX_MESSAGE_BYTES))
      throw new Error(`the message is longer than ${MAX_MESSAGE_BYTES} bytes`);
    return (await host.postMessage(message)) as T;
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
          const event = payload as { accelerator?: string; shown?: unknown };
          if (event?.accelerator === accelerator) handler(typeof event.shown === "boolean" ? event.shown : undefined);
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
