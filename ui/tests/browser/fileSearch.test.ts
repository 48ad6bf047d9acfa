import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { commandCalls, openPage, startHarness, type Harness } from "./harness";
import type { MockConfig } from "../../src/mockBridge";

let harness: Harness;
beforeAll(async () => {
  harness = await startHarness();
});
afterAll(async () => {
  await harness?.close();
});

const files = (held: boolean): MockConfig => ({
  store: { onboarding_quelto: { isFirstTime: false } },
  heldCommands: held ? ["search"] : [],
  commands: {
    get_list_installed_apps: [],
    do_calc: ["", ""],
    open_file_with_powershell: null,
    search: (args: Record<string, unknown>) => ({
      file_view: [{ name: `${args.kw}.txt`, abs_path: `/home/me/${args.kw}.txt`, created_at: 0, mod_at: 0, size: 1, is_dir: false }],
      tokenized: String(args.kw),
    }),
  },
});

async function openFileSearch(page: Page) {
  await page.locator(".list-row", { hasText: "File Search" }).click();
  await page.clock.runFor(50);
  await page.locator(".footer-label", { hasText: "File Search" }).waitFor();
}

const rows = (page: Page) => page.locator(".list-row-name").allTextContents();

describe("File Search page", () => {
  it("searches once, 500 ms after the last key, and only for more than two characters", async () => {
    const page = await openPage(harness, files, false, { clock: true });
    await openFileSearch(page);
    const input = page.locator("#main_search_input");
    await input.pressSequentially("ab");
    await page.clock.runFor(600);
    expect(await commandCalls(page, "search")).toEqual([]);
    expect(await page.locator(".empty-note").textContent()).toBe("No files found");

    await input.pressSequentially("cdef");
    await page.clock.runFor(499);
    expect(await commandCalls(page, "search")).toEqual([]);
    await page.clock.runFor(1);
    await expect.poll(() => commandCalls(page, "search")).toEqual([{ kw: "abcdef" }]);
    await expect.poll(() => rows(page)).toEqual(["abcdef.txt"]);
    expect(await page.locator(".list-row-category").textContent()).toBe("/home/me/abcdef.txt");
    expect(await page.locator(".footer-action").textContent()).toContain("Open this file");

    await page.keyboard.press("Enter");
    await expect.poll(() => commandCalls(page, "open_file_with_powershell")).toEqual([{ filePathToOpen: "/home/me/abcdef.txt" }]);
    expect(await input.inputValue()).toBe("abcdef");
    await page.context().close();
  });

  it("shows only the rows of the keyword in the box: a Chinese keyword from its first character", async () => {
    const page = await openPage(harness, files, false, { clock: true });
    await openFileSearch(page);
    const input = page.locator("#main_search_input");
    const search = async (text: string) => {
      await input.fill(text);
      await page.clock.runFor(500);
    };
    await search("会议记录");
    await expect.poll(() => rows(page)).toEqual(["会议记录.txt"]);
    await search("报告");
    await expect.poll(() => rows(page)).toEqual(["报告.txt"]);
    await search("报");
    await expect.poll(() => rows(page)).toEqual(["报.txt"]);
    await search("abcdef");
    await expect.poll(() => rows(page)).toEqual(["abcdef.txt"]);
    // ASCII keywords keep the three-character rule, and leave no rows behind.
    await search("ab");
    await expect.poll(() => rows(page)).toEqual([]);
    expect(await page.locator(".empty-note").textContent()).toBe("No files found");
    expect(await commandCalls(page, "search")).toEqual([{ kw: "会议记录" }, { kw: "报告" }, { kw: "报" }, { kw: "abcdef" }]);
    await page.context().close();
  });

  it("drops the reply to a search whose keyword was shortened below the rule", async () => {
    const page = await openPage(harness, files, true, { clock: true });
    await openFileSearch(page);
    const input = page.locator("#main_search_input");
    await input.fill("abc");
    await page.clock.runFor(500);
    await expect.poll(() => page.evaluate(() => window.__queltoMock!.held.map((h) => h.args.kw))).toEqual(["abc"]);
    await input.fill("ab");
    await page.clock.runFor(500);
    await page.evaluate(() => window.__queltoMock!.settle(0));
    await page.clock.runFor(50);
    expect(await rows(page)).toEqual([]);
    expect(await page.locator(".empty-note").textContent()).toBe("No files found");
    await page.context().close();
  });

  it("renders Chinese names in the page's Chinese face", async () => {
    const page = await openPage(harness, files, false, { clock: true });
    await openFileSearch(page);
    await page.locator("#main_search_input").fill("会议记录");
    await page.clock.runFor(500);
    await expect.poll(() => rows(page)).toEqual(["会议记录.txt"]);
    // The fonts the browser drew the name's text with, as it reports them.
    const cdp = await page.context().newCDPSession(page);
    const { root } = await cdp.send("DOM.getDocument");
    const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector: ".list-row-name" });
    await cdp.send("CSS.enable");
    const { fonts } = await cdp.send("CSS.getPlatformFontsForNode", { nodeId });
    expect(fonts).toContainEqual(expect.objectContaining({ familyName: "WenQuanYi Micro Hei", glyphCount: 4 }));
    await page.context().close();
  });

  it("shows why a file could not be opened", async () => {
    const refusing = (): MockConfig => ({
      store: { onboarding_quelto: { isFirstTime: false } },
      commands: {
        get_list_installed_apps: [],
        do_calc: ["", ""],
        open_file_with_powershell: (args: Record<string, unknown>) => {
          throw new Error(`no method available for opening '${args.filePathToOpen}'`);
        },
        search: (args: Record<string, unknown>) => ({
          file_view: [{ name: `${args.kw}.txt`, abs_path: `/home/me/${args.kw}.txt`, created_at: 0, mod_at: 0, size: 1, is_dir: false }],
          tokenized: String(args.kw),
        }),
      },
    });
    const page = await openPage(harness, refusing, null, { clock: true });
    await openFileSearch(page);
    await page.locator("#main_search_input").pressSequentially("abcdef");
    await page.clock.runFor(500);
    await expect.poll(() => rows(page)).toEqual(["abcdef.txt"]);
    await page.keyboard.press("Enter");
    await page.clock.runFor(100);
    await page.locator(".toast-title", { hasText: "Cannot open this file" }).waitFor();
    expect(await page.locator(".toast-description").textContent()).toBe("no method available for opening '/home/me/abcdef.txt'");
    await page.context().close();
  });

  it("shows only the reply to the latest search", async () => {
    const page = await openPage(harness, files, true, { clock: true });
    await openFileSearch(page);
    const input = page.locator("#main_search_input");
    await input.pressSequentially("old");
    await page.clock.runFor(500);
    await input.pressSequentially("er");
    await page.clock.runFor(500);
    const held = () => page.evaluate(() => window.__queltoMock!.held.map((h) => [h.id, h.args.kw]));
    await expect.poll(held).toEqual([[0, "old"], [1, "older"]]);
    await page.evaluate(() => window.__queltoMock!.settle(1));
    await expect.poll(() => rows(page)).toEqual(["older.txt"]);
    await page.evaluate(() => window.__queltoMock!.settle(0));
    await page.clock.runFor(50);
    expect(await rows(page)).toEqual(["older.txt"]);
    await page.context().close();
  });
});
