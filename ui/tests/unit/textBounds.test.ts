import { describe, expect, it } from "vitest";
import { calculatorReadsWhole } from "../../src/textBounds";

// The calculator reads a line of at most 28,672 bytes, and lines while their
// bytes and 10 more for each add up to at most 40,960.
describe("what the calculator reads whole", () => {
  const line = (bytes: number) => "1".repeat(bytes);
  it.each([
    ["a line at the line bound", line(28_672), true],
    ["a line a byte past it", line(28_673), false],
    ["a line of Chinese at the line bound", "报".repeat(28_672 / 3), true],
    ["a line of Chinese a character past it", "报".repeat(28_672 / 3 + 1), false],
    ["two lines that fill the text's budget", line(28_672) + "\n" + line(40_960 - 28_672 - 20), true],
    ["two lines a byte past it", line(28_672) + "\n" + line(40_960 - 28_672 - 19), false],
    ["a carriage return before a line feed is not the line's", line(20_470) + "\r\n" + line(20_470), true],
    ["one at the end of the text is", line(20_470) + "\n" + line(20_470) + "\r", false],
    ["4,096 empty lines fill the budget", "\n".repeat(4095), true],
    ["one more is past it", "\n".repeat(4096), false],
  ])("%s", (_what, text, whole) => {
    expect(calculatorReadsWhole(text)).toBe(whole);
  });
});
