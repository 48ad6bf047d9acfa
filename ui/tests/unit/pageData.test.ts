import { describe, expect, it } from "vitest";
import { formatCalcResult, parseCalcReply } from "../../src/calcResult";
import { clipboardEntries, lastCopiedText } from "../../src/clipboardHistory";

describe("calculator result", () => {
  const money = (left: boolean) => JSON.stringify({ value: 1234.5, symbol: "€", is_symbol_on_left: left, code: "EUR" });

  it.each([
    [[money(false), "x"], "1,234.50€"],
    [[money(true), "x"], "€1,234.50"],
    [["42 km", "x"], "42 km"],
    [["", ""], ""],
  ])("formats %j as %j", (reply, shown) => {
    expect(formatCalcResult(parseCalcReply(reply).finalResult)).toBe(shown);
  });

  it("reads records where the text parses as one and keeps other texts", () => {
    expect(parseCalcReply(["12", '{"code":"USD"}'])).toEqual({ finalResult: "12", searchedResult: { code: "USD" } });
    expect(parseCalcReply(["[1]", "not json"])).toEqual({ finalResult: "[1]", searchedResult: "not json" });
    expect(parseCalcReply(null)).toEqual({ finalResult: "", searchedResult: "" });
  });
});

describe("clipboard history", () => {
  it("writes the copy time from 100-nanosecond intervals since 1601", () => {
    expect(lastCopiedText(133000000000000000)).toBe("Last Copied Sat, 18 Jun 2022 04:26:40 GMT");
  });

  it("numbers entries by their place in the history", () => {
    expect(clipboardEntries({ data: [{ content: "a", timestamp: 1 }, { content: "b", timestamp: 2 }] }).map((e) => [e.label, e.historyIndex])).toEqual([
      ["a", 0],
      ["b", 1],
    ]);
    expect(clipboardEntries(null)).toEqual([]);
  });
});
