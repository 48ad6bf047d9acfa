import { describe, expect, it } from "vitest";
import { GRAB_FOCUS_LOSS_MS, noteHiddenByFocusLoss, visibleAtShortcut } from "../../src/windowToggle";

describe("the window's state at the shortcut", () => {
  it.each([
    { what: "visible, no focus loss", visible: true, hiddenAgo: null, expected: true },
    { what: "hidden, no focus loss", visible: false, hiddenAgo: null, expected: false },
    { what: "hidden by the key's grab just before", visible: false, hiddenAgo: 5, expected: true },
    { what: "hidden at the edge of the grab's window", visible: false, hiddenAgo: GRAB_FOCUS_LOSS_MS, expected: true },
    { what: "hidden by focus loss a while ago", visible: false, hiddenAgo: GRAB_FOCUS_LOSS_MS + 1, expected: false },
  ])("$what", ({ visible, hiddenAgo, expected }) => {
    const now = 10_000;
    if (hiddenAgo !== null) noteHiddenByFocusLoss(now - hiddenAgo);
    expect(visibleAtShortcut(visible, now)).toBe(expected);
  });

  it("lets one focus loss count for one shortcut only", () => {
    noteHiddenByFocusLoss(100);
    expect(visibleAtShortcut(false, 110)).toBe(true);
    expect(visibleAtShortcut(false, 120)).toBe(false);
  });
});
