import { describe, expect, it } from "vitest";
import { globalReducer, initialGlobalState, type GlobalAction } from "../../src/state/globalState";

describe("globalReducer", () => {
  const withLabel = globalReducer(initialGlobalState, {
    type: "set_footer_action",
    payload: { footerAction: { actionLabel: "Open this file" } },
  });

  it.each<[string, GlobalAction, (s: typeof initialGlobalState) => unknown, unknown]>([
    ["sets the footer action", { type: "set_footer_action", payload: { footerAction: { actionLabel: "Copy" } } }, (s) => s.footerAction, { actionLabel: "Copy" }],
    ["keeps the state when set without a payload", { type: "set_footer_action" }, (s) => s.footerAction, { actionLabel: "Open this file" }],
    ["clears the footer action", { type: "clear_footer_action" }, (s) => s.footerAction, { actionLabel: null }],
    ["switches the loading bar", { type: "set_loading", payload: { isLoading: true } }, (s) => s.isLoading, true],
    [
      "opens a toast",
      { type: "open_toast", payload: { toastAction: { title: "T", description: "D", variant: "success" } } },
      (s) => s.toastAction,
      { isToastVisible: true, title: "T", description: "D", variant: "success" },
    ],
  ])("%s", (_what, action, pick, expected) => {
    expect(pick(globalReducer(withLabel, action))).toEqual(expected);
  });

  it("closes the toast and keeps its texts", () => {
    const open = globalReducer(initialGlobalState, {
      type: "open_toast",
      payload: { toastAction: { title: "T", description: "D", variant: "success" } },
    });
    expect(globalReducer(open, { type: "close_toast" }).toastAction).toEqual({
      isToastVisible: false,
      title: "T",
      description: "D",
      variant: "success",
    });
  });

  it("refuses an unknown action by name", () => {
    expect(() => globalReducer(initialGlobalState, { type: "reset" } as unknown as GlobalAction)).toThrow(
      "Unhandled action type: reset",
    );
  });

  it("starts with no footer action, a closed success toast and no loading bar", () => {
    expect(initialGlobalState).toEqual({
      footerAction: { actionLabel: null },
      toastAction: { isToastVisible: false, title: "", description: "", variant: "success" },
      isLoading: false,
    });
  });
});
