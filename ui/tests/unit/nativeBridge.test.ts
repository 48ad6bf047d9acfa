import { afterEach, describe, expect, it } from "vitest";
import { MAX_MESSAGE_BYTES, createNativeBridge, hasNativeHost, longerThan, utf8Length } from "../../src/bridge";

type Message = Record<string, unknown>;

// Stands in for the web view's message handler: records each message and
// answers with `reply`.
function installHost(reply: (message: Message) => unknown) {
  const messages: Message[] = [];
  (globalThis as { window?: unknown }).window = {
    webkit: {
      messageHandlers: {
        quelto: {
          postMessage: async (message: Message) => {
            messages.push(message);
            return reply(message);
          },
        },
      },
    },
  };
  return messages;
}

const win = () => (globalThis as unknown as { window: Window }).window;

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

describe("the program's bridge", () => {
  it("is used only where the web view provides its handler", () => {
    expect(hasNativeHost()).toBe(false);
    installHost(() => null);
    expect(hasNativeHost()).toBe(true);
  });

  it("sends a command with its name and arguments and passes the reply or the error text through", async () => {
    const messages = installHost((m) => {
      if (m.name === "winreg_get") throw "invalid args `subKey` for command `winreg_get`: missing";
      return ["4", "2+2"];
    });
    const bridge = createNativeBridge();
    await expect(bridge.invoke("do_calc", { queryStr: "2+2" })).resolves.toEqual(["4", "2+2"]);
    await expect(bridge.invoke("winreg_get", {})).rejects.toBe("invalid args `subKey` for command `winreg_get`: missing");
    expect(messages[0]).toEqual({ channel: "command", op: "invoke", name: "do_calc", args: { queryStr: "2+2" } });
  });

  it.each([
    ["window show", (b: ReturnType<typeof createNativeBridge>) => b.window.show(), { channel: "window", op: "show" }],
    ["store set", (b: ReturnType<typeof createNativeBridge>) => b.store.set("user", { userEmail: "a" }), { channel: "store", op: "set", key: "user", value: { userEmail: "a" } }],
    ["clipboard", (b: ReturnType<typeof createNativeBridge>) => b.clipboard.writeText("x"), { channel: "clipboard", op: "writeText", text: "x" }],
    ["updater check", (b: ReturnType<typeof createNativeBridge>) => b.updater.check(), { channel: "updater", op: "check" }],
  ])("sends %s as one message", async (_what, call, message) => {
    const messages = installHost(() => null);
    await call(createNativeBridge());
    expect(messages).toEqual([message]);
  });

  it("refuses a message over the program's bound before it reaches the web view", async () => {
    const messages = installHost(() => null);
    const bridge = createNativeBridge();
    const envelope = JSON.stringify({ channel: "store", op: "set", key: "k", value: "" }).length;
    const refusal = `the message is longer than ${MAX_MESSAGE_BYTES} bytes`;
    // Counted in bytes of UTF-8: a Chinese character is three.
    const cases: [string, string, boolean][] = [
      ["at the bound", "v".repeat(MAX_MESSAGE_BYTES - envelope), true],
      ["one byte over", "v".repeat(MAX_MESSAGE_BYTES - envelope + 1), false],
      ["Chinese, at the bound", "报".repeat((MAX_MESSAGE_BYTES - envelope) / 3), true],
      ["Chinese, over it", "报".repeat((MAX_MESSAGE_BYTES - envelope) / 3 + 1), false],
      ["50 MB", "v".repeat(50 << 20), false],
    ];
    for (const [what, value, sent] of cases) {
      const call = bridge.store.set("k", value);
      if (sent) await expect(call, what).resolves.toBeUndefined();
      else await expect(call, what).rejects.toThrow(refusal);
    }
    expect(messages.map((m) => (m.value as string).length)).toEqual([cases[0][1].length, cases[2][1].length]);
  });

  it.each([
    ["ASCII", "a".repeat(10), 10],
    ["a Chinese character takes three bytes", "报告会议", 12],
    ["a character outside the BMP takes four", "😀😀", 8],
    ["a lone surrogate is written as U+FFFD", "a\ud800b", 5],
  ])("counts a text's UTF-8 bytes: %s", (_what, text, bytes) => {
    expect(utf8Length(text)).toBe(bytes);
    expect(new TextEncoder().encode(text).length).toBe(bytes);
    expect(longerThan(text, bytes)).toBe(false);
    expect(longerThan(text, bytes - 1)).toBe(true);
  });

  it("delivers the program's events to their listeners", async () => {
    installHost(() => null);
    const bridge = createNativeBridge();
    const focus: boolean[] = [];
    const stop = bridge.window.onFocusChanged((focused) => focus.push(focused));
    let pressed = 0;
    await bridge.shortcut.register("Alt+Space", () => pressed++);
    win().__queltoNative!.emit("focus-changed", { focused: false });
    win().__queltoNative!.emit("shortcut", { accelerator: "Ctrl+Q" });
    win().__queltoNative!.emit("shortcut", { accelerator: "Alt+Space" });
    stop();
    win().__queltoNative!.emit("focus-changed", { focused: true });
    expect(focus).toEqual([false]);
    expect(pressed).toBe(1);
  });

  it("does not listen for a shortcut the program refused", async () => {
    installHost((m) => {
      if (m.channel === "shortcut") throw new Error("taken");
      return null;
    });
    const bridge = createNativeBridge();
    let pressed = 0;
    await expect(bridge.shortcut.register("Alt+Space", () => pressed++)).rejects.toThrow("taken");
    win().__queltoNative!.emit("shortcut", { accelerator: "Alt+Space" });
    expect(pressed).toBe(0);
  });
});
