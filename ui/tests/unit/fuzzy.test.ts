import { describe, expect, it } from "vitest";
import { fuzzyFilter, matchLabel } from "../../src/fuzzy";

const labels = (...names: string[]) => names.map((label) => ({ label }));
const filtered = (names: string[], query: string) => fuzzyFilter(labels(...names), query).map((i) => i.label);

describe("approximate matching", () => {
  it.each([
    ["Clipboard", "clipboard", true, 0],
    ["Restart Computer", "restart", true, 0.001],
    ["Restart Computer", "computer", true, 0.08],
    ["Clipboard", "clipbord", true, null],
    ["Sleep Computer", "restart", false, null],
    ["Clipboard", "zzzz", false, null],
    ["x".repeat(50) + "computer", "computer", true, 0.5],
    ["x".repeat(70) + "computer", "computer", false, null],
  ])("%j against %j", (label, query, isMatch, score) => {
    const result = matchLabel(label, query);
    expect(result.isMatch).toBe(isMatch);
    if (score !== null) expect(result.score).toBeCloseTo(score, 6);
  });

  it("scores a typo by its errors over the text's length", () => {
    // one character left out of nine: one error at position 0
    expect(matchLabel("Clipboard", "clipbord").score).toBeCloseTo(1 / 8, 6);
  });

  it("matches texts longer than 32 characters piece by piece", () => {
    const label = "the quick brown fox jumps over the lazy dog near the river";
    expect(matchLabel(label, "the quick brown fox jumps over the lazy dog").isMatch).toBe(true);
    expect(matchLabel(label, "zq".repeat(20)).isMatch).toBe(false);
  });

  it("keeps every item in order for an empty text and nothing for a text that matches none", () => {
    expect(filtered(["b", "a", "c"], "")).toEqual(["b", "a", "c"]);
    expect(filtered(["Clipboard", "File Search"], "qqqqqq")).toEqual([]);
  });

  it("orders by score, exact matches first, and keeps the item order on equal scores", () => {
    expect(filtered(["Profile Settings", "File Search", "file"], "file")).toEqual(["file", "File Search", "Profile Settings"]);
    expect(filtered(["Restart Computer", "Sleep Computer"], "computer")).toEqual(["Sleep Computer", "Restart Computer"]);
    expect(filtered(["Clip B", "Clip A"], "clip")).toEqual(["Clip B", "Clip A"]);
  });

  it("weighs a score by the label's word count", () => {
    // both match at position 1 without errors (score 0.01); more words soften it less
    const [oneWord, threeWords] = ["xcat", "xcat b c"];
    expect(filtered([threeWords, oneWord], "cat")).toEqual([oneWord, threeWords]);
  });
});
