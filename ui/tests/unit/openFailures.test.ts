import { afterEach, describe, expect, it } from "vitest";
import { createNativeBridge, type OpenFailure } from "../../src/bridge";
import { createMockBridge } from "../../src/mockBridge";
import { openFailureToast, showOpenFailures } from "../../src/openFailures";
import type { ToastContent } from "../../src/state/toastScheduler";

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("openings that fail after their call", () => {
  afterEach(() => {
    delete (globalThis as { window?: unknown }).window;
  });

  it.each([
    ["file", "Cannot open this file"],
    ["address", "Cannot open this address"],
    ["application", "Cannot start this application"],
  ] as const)("show a %s's reason under its own title", (what, title) => {
    const reason = "no method available for opening '/home/me/<b>x</b>'";
    expect(openFailureToast({ what, target: "/home/me/x", reason })).toEqual({ title, description: reason, variant: "success" });
  });

  it("come from the program's event, until the page stops listening", () => {
    const host = { postMessage: async () => null };
    (globalThis as { window?: unknown }).window = { webkit: { messageHandlers: { quelto: host } } };
    const bridge = createNativeBridge();
    const heard: OpenFailure[] = [];
    const stop = bridge.opener.onFailure((failure) => heard.push(failure));
    const failure: OpenFailure = { what: "file", target: "/t/x.odd", reason: "file '/t/x.odd' does not exist" };
    const native = (globalThis as unknown as { window: Window }).window.__queltoNative!;
    native.emit("open-failed", failure);
    native.emit("focus-changed", { focused: true });
    stop();
    native.emit("open-failed", failure);
    expect(heard).toEqual([failure]);
  });

  it.each([
    ["hidden", false, ["show", "focus"]],
    ["shown", true, []],
  ])("bring a %s window to the front before the toast", async (_state, visible, windowCalls) => {
    const { bridge, control } = createMockBridge({ visible });
    const toasts: { toast: ToastContent; windowCallsBefore: (string | undefined)[] }[] = [];
    const stop = showOpenFailures(bridge, (toast) =>
      toasts.push({ toast, windowCallsBefore: control.log.filter((call) => call.kind === "window").map((call) => call.name) }),
    );
    control.emitOpenFailure({ what: "application", target: "tool.desktop", reason: "Unable to find terminal required for application" });
    await settled();
    stop();
    control.emitOpenFailure({ what: "file", target: "/x", reason: "later" });
    await settled();
    expect(toasts).toEqual([
      {
        toast: { title: "Cannot start this application", description: "Unable to find terminal required for application", variant: "success" },
        windowCallsBefore: windowCalls,
      },
    ]);
    expect(control.visible).toBe(true);
  });
});
