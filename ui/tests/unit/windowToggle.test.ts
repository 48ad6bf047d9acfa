import { describe, expect, it } from "vitest";
import { actionAtShortcut } from "../../src/windowToggle";

describe("what Alt+Space does", () => {
  it.each([
    { what: "shown and still visible", shown: true, visible: true, expected: "hide" },
    // The key's grab took the focus and the page hid the window first.
    { what: "shown, hidden on the grab's focus loss already", shown: true, visible: false, expected: "none" },
    { what: "hidden", shown: false, visible: false, expected: "show" },
    // Shown by something else (the tray) after the key went down.
    { what: "hidden at the press, shown since", shown: false, visible: true, expected: "show" },
    { what: "the program cannot tell, visible", shown: undefined, visible: true, expected: "hide" },
    { what: "the program cannot tell, hidden", shown: undefined, visible: false, expected: "show" },
  ] as const)("$what", ({ shown, visible, expected }) => {
    expect(actionAtShortcut(shown, visible)).toBe(expected);
  });
});
