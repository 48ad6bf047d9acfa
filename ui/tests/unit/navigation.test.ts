import { describe, expect, it } from "vitest";
import { initialPageStack, popEntry, pushEntry, topEntry } from "../../src/state/pageStack";
import { stepSelection } from "../../src/state/listSelection";
import { activePrefixMode, textAfterPrefix } from "../../src/state/prefixModes";

describe("page stack", () => {
  it("pushes on top and pops back down to Home, never below", () => {
    let stack = pushEntry(initialPageStack, "clipboard", "Clipboard");
    stack = pushEntry(stack, "addSnippet", "Add Snippet");
    expect(topEntry(stack)).toEqual({ key: "addSnippet", label: "Add Snippet" });
    const once = popEntry(stack);
    expect(topEntry(once)).toEqual({ key: "clipboard", label: "Clipboard" });
    const home = popEntry(once);
    expect(home).toEqual([{ key: "home", label: "Home" }]);
    expect(popEntry(home)).toBe(home);
  });
});

describe("selection steps", () => {
  it.each([
    [0, 3, 1, 1],
    [2, 3, 1, 0],
    [0, 3, -1, 2],
    [1, 3, -1, 0],
    [0, 1, 1, 0],
    [0, 0, 1, 0],
    [0, 0, -1, 0],
  ] as const)("from %i of %i by %i gives %i", (current, length, step, expected) => {
    expect(stepSelection(current, length, step)).toBe(expected);
  });
});

describe("prefix modes", () => {
  const modes = [{ key: "gs:" }];
  it.each([
    ["gs:cats", "gs:", "cats"],
    ["gs:", "gs:", ""],
    ["gs:gs:x", "gs:", "gs:x"],
    ["gs", null, null],
    [" gs:cats", null, null],
    ["GS:cats", null, null],
  ])("%j", (text, key, rest) => {
    const mode = activePrefixMode(modes, text);
    expect(mode?.key ?? null).toBe(key);
    if (mode) expect(textAfterPrefix(mode.key, text)).toBe(rest);
  });
});
