import { afterEach, describe, expect, it } from "vitest";
import { createNativeBridge, hasNativeHost } from "../../src/bridge";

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
