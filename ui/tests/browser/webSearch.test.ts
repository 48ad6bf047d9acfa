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

const suggestions = (): MockConfig => ({
  store: { onboarding_quelto: { isFirstTime: false } },
  commands: { get_list_installed_apps: [], do_calc: ["", ""], search_google: null },
  settings: { suggestionServiceUrl: "http://127.0.0.1:9" },
  http: (request) => {
    const q = decodeURIComponent(new URL(request.url).searchParams.get("q") ?? "");
    return { status: 200, body: JSON.stringify([q, [`${q} near me`, `<b>${q}</b>`], [], {}]) };
  },
});

const requests = async (page: Page) =>
  (await mockLog(page)).filter((c) => c.kind === "http").map((c) => (c.args as { url: string }).url);

describe("Search Google page", () => {
  it("asks for suggestions 1000 ms after the last key, encoded, and searches the chosen one", async () => {
    const page = await openPage(harness, suggestions, null, { clock: true });
    await page.locator(".list-row", { hasText: "Search Google" }).click();
    await page.clock.runFor(50);
    const input = page.locator("#main_search_input");
    await input.pressSequentially("x");
    expect(await page.locator(".loading-bar").count()).toBe(1);
    await page.clock.runFor(1000);
    await expect.poll(() => page.locator(".loading-bar").count()).toBe(0);
    expect(await requests(page)).toEqual([]);

    await input.fill("cats & dogs");
    await page.clock.runFor(999);
    expect(await requests(page)).toEqual([]);
    await page.clock.runFor(1);
    await expect.poll(() => requests(page)).toEqual([
      "http://127.0.0.1:9/complete/search?hl=en-us&output=chrome&client=chrome&q=cats%20%26%20dogs",
    ]);
    await expect.poll(() => page.locator(".list-row-name").allTextContents()).toEqual(["cats & dogs near me", "<b>cats & dogs</b>"]);
    expect(await page.locator(".list-row b").count()).toBe(0);
    expect(await page.locator(".loading-bar").count()).toBe(0);

    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await expect.poll(() => commandCalls(page, "search_google")).toEqual([{ query: "<b>cats & dogs</b>" }]);
    await page.context().close();
  });
});
