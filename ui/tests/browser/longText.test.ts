import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { commandCalls, mockLog, openPage, startHarness, type Harness } from "./harness";
import type { MockConfig } from "../../src/mockBridge";

let harness: Harness;
beforeAll(async () => {
  harness = await startHarness();
});
afterAll(async () => {
  await harness?.close();
});

// Stands in for the calculator: sums the numbers of the text it is given,
// as money when the text holds a dollar sign, so the card shows the sum of
// exactly what reached the command.
const summing = (): MockConfig => ({
  store: { onboarding_quelto: { isFirstTime: false } },
  commands: {
    get_list_installed_apps: [],
    do_calc: (args: Record<string, unknown>) => {
      const text = String(args.queryStr);
      const numbers = text.match(/\d+(\.\d+)?/g) ?? [];
      if (numbers.length < 2) return ["", ""];
      const value = numbers.reduce((cents, n) => cents + Math.round(Number(n) * 100), 0) / 100;
      if (text.includes("$")) {
        const money = (amount: number) => JSON.stringify({ code: "USD", value: amount, symbol: "$", is_symbol_on_left: true });
        return [money(value), money(Number(numbers[0]))];
      }
      return [value.toLocaleString("en-US", { maximumFractionDigits: 2 }), "+"];
    },
  },
});

// The amounts 0.99, 1.98, ... as a column of `count` lines, one per line, as
// a spreadsheet copies them.
const amounts = (count: number, sign = "") =>
  Array.from({ length: count }, (_, i) => sign + (((i + 1) * 99) / 100).toFixed(2)).join("\n");

// Puts `text` on the clipboard and pastes it into the search box, as the
// user's Ctrl+V does; the box writes line breaks as blanks.
async function paste(page: Page, text: string) {
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
  await page.evaluate((text) => navigator.clipboard.writeText(text), text);
  await page.locator("#main_search_input").focus();
  await page.keyboard.press("Control+V");
}

const bytes = (text: string) => new TextEncoder().encode(text).length;
const calcTexts = (page: Page) => page.locator(".calc-big").allTextContents();
const calcQueries = async (page: Page) => (await commandCalls(page, "do_calc")).map((args) => (args as { queryStr: string }).queryStr);

describe("a pasted text on Home", () => {
  // 0.99 * (1 + 2 + ... + 1000) = 495,495; 1 + 2 + ... + 1000 = 500,500.
  it.each([
    ["a column of 1,000 amounts", amounts(1000), "495,495"],
    ["the same as dollar amounts", amounts(1000, "$"), "$495,495.00"],
    ["1 + 2 + ... + 1000 written out", Array.from({ length: 1000 }, (_, i) => String(i + 1)).join(" + "), "500,500"],
  ])("reaches the calculator whole and its card shows the true result: %s", async (_what, text, sum) => {
    expect(bytes(text)).toBeGreaterThan(5000);
    const page = await openPage(harness, summing, null);
    await paste(page, text);
    const whole = text.replaceAll("\n", " ");
    await expect.poll(async () => (await calcTexts(page))[1]).toBe(sum);
    // Compared as flags: a diff of texts this long would hide the point.
    expect((await calcTexts(page))[0] === whole, "the card's text is the whole paste").toBe(true);
    expect((await calcQueries(page)).at(-1) === whole, "the calculator was given the whole paste").toBe(true);
    // The card shows the text's first lines only, so the result is in view.
    const result = await page.locator(".calc-big").nth(1).boundingBox();
    expect(result!.y + result!.height).toBeLessThan(page.viewportSize()!.height);
    await page.context().close();
  });

  it("past the calculator's 28 KB line says it is too long in place of the card and is not sent to it", async () => {
    const page = await openPage(harness, summing, null);
    const text = amounts(5000);
    expect(bytes(text)).toBeGreaterThan(28 << 10);
    await paste(page, text);
    const notice = page.locator(".calc-too-long");
    await expect.poll(() => notice.count()).toBe(1);
    expect(await notice.textContent()).toContain("too long to calculate");
    expect((await page.locator("#main_search_input").inputValue()) === text.replaceAll("\n", " "), "the box holds the whole paste").toBe(true);
    expect(await page.locator(".calc-card").count()).toBe(0);
    // Only the empty text Home starts with was calculated.
    expect((await calcQueries(page)).map((query) => query.length)).toEqual([0]);
    await page.context().close();
  });

  it("past what the search box holds is refused whole with a word, and the text before it stays", async () => {
    const page = await openPage(harness, summing, null);
    await page.locator("#main_search_input").fill("2 + 3");
    await expect.poll(() => calcTexts(page)).toEqual(["2 + 3", "5"]);
    await paste(page, amounts(10000));
    await expect.poll(() => page.locator(".toast-title").allTextContents()).toEqual(["This text is too long"]);
    expect(await page.locator(".toast-description").textContent()).toContain("40,960 bytes");
    expect(await page.locator("#main_search_input").inputValue()).toBe("2 + 3");
    expect(await calcTexts(page)).toEqual(["2 + 3", "5"]);
    expect(await calcQueries(page)).toEqual(["", "2 + 3"]);
    await page.context().close();
  });
});

// Every other use of the search box: a file search, the web search (its
// page and its "gs:" prefix) and the clipboard history's filter.
const everyUse = (): MockConfig => ({
  store: { onboarding_quelto: { isFirstTime: false } },
  settings: { suggestionServiceUrl: "http://127.0.0.1:9" },
  http: (request) => {
    const q = new URL(request.url).searchParams.get("q") ?? "";
    return { status: 200, body: JSON.stringify([q, [`${q} near me`], [], {}]) };
  },
  commands: {
    get_list_installed_apps: [],
    do_calc: ["", ""],
    search_google: null,
    open_file_with_powershell: null,
    select_clipboard_item: null,
    get_clipboard_data: { data: [{ content: "abc copied", timestamp: 133000000000000000 }] },
    search: (args: Record<string, unknown>) => ({
      file_view: [{ name: `${args.kw}.txt`, abs_path: `/home/me/${args.kw}.txt`, created_at: 0, mod_at: 0, size: 1, is_dir: false }],
      tokenized: String(args.kw),
    }),
  },
});

describe("a text longer than a use of the search box takes", () => {
  // Each use is opened, given a short text whose rows appear, then a paste
  // past its bound: the notice replaces the rows, Enter chooses nothing, and
  // the long text is never sent.
  it.each([
    ["File Search", 4096, "abc.txt", "too long to search for", "open_file_with_powershell"],
    ["Search Google", 2048, "abc near me", "too long to search the web for", "search_google"],
    ["Clipboard", 4096, "abc copied", "too long to filter the clipboard history by", "select_clipboard_item"],
  ])("%s says so in place of its rows", async (route, bound, row, notice, choose) => {
    const page = await openPage(harness, everyUse, null, { clock: true });
    await page.locator(".list-row", { hasText: route }).click();
    await page.clock.runFor(50);
    await page.locator(".footer-label", { hasText: route }).waitFor();
    const input = page.locator("#main_search_input");
    await input.pressSequentially("abc");
    await page.clock.runFor(1000);
    await expect.poll(() => page.locator(".list-row-name").allTextContents()).toEqual([row]);
    const sentBefore = JSON.stringify(await mockLog(page)).length;

    await input.press("End");
    await paste(page, " " + "x".repeat(bound));
    await page.clock.runFor(1000);
    await expect.poll(() => page.locator(".search-too-long").count()).toBe(1);
    expect(await page.locator(".search-too-long").textContent()).toContain(notice);
    expect(await page.locator(".list-row").count()).toBe(0);
    expect(await page.locator(".loading-bar").count()).toBe(0);
    await page.keyboard.press("Enter");
    await page.clock.runFor(100);
    expect(await commandCalls(page, choose)).toEqual([]);
    // Nothing the page sent since holds the long text.
    const sent = JSON.stringify(await mockLog(page)).slice(sentBefore);
    expect(sent.includes("x".repeat(bound)), "the long text was sent").toBe(false);
    await page.context().close();
  });

  it("the gs: prefix says so in place of its panel and searches nothing on Enter", async () => {
    const page = await openPage(harness, everyUse, null);
    await paste(page, "gs:" + "报".repeat(683));
    await expect.poll(() => page.locator(".search-too-long").count()).toBe(1);
    expect(await page.locator(".search-too-long").textContent()).toContain("too long to search the web for");
    expect(await page.locator(".prefix-panel").count()).toBe(0);
    await page.keyboard.press("Enter");
    await page.keyboard.press("Backspace");
    await expect.poll(() => page.locator(".prefix-panel").count()).toBe(1);
    await page.keyboard.press("Enter");
    await expect.poll(() => commandCalls(page, "search_google")).toEqual([{ query: "报".repeat(682) }]);
    await page.context().close();
  });
});
