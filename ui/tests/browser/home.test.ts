import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { commandCalls, mockLog, openPage, selected, startHarness, type Harness } from "./harness";
import type { MockConfig } from "../../src/mockBridge";

let harness: Harness;
beforeAll(async () => {
  harness = await startHarness();
});
afterAll(async () => {
  await harness?.close();
});

const home = (extra: Partial<MockConfig>): MockConfig => ({
  store: {
    onboarding_quelto: { isFirstTime: false },
    snippets: { values: [{ name: "Address", snippet: "1 Main Street", keyword: "addr" }] },
  },
  commands: {
    get_list_installed_apps: [
      { app_data: { Name: "Spotify", AppID: "spotify.desktop" }, icon: "PNG" },
      { app_data: { Name: "Chromium", AppID: "chromium.desktop" }, icon: "PNG" },
      { app_data: { Name: "Notes", AppID: "C:\\Apps\\notes.desktop" }, icon: "PNG" },
      { app_data: { Name: "Firefox ESR", AppID: "firefox-esr.desktop" }, icon: "PNG" },
      { app_data: { Name: "Firefox", AppID: "my-firefox-build.desktop" }, icon: "PNG" },
      { app_data: { Name: "Firefox Developer Edition", AppID: "firefox-dev.desktop" }, icon: "PNG" },
    ],
    do_calc: ["", ""],
    launch_app: null,
    power_windows: null,
  },
  ...extra,
});

const text = (page: Page, selector: string) => page.locator(selector).allTextContents();
const rowNames = (page: Page) => text(page, ".list-row-name");

describe("Home page", () => {
  // Suggested applications are found by their desktop ids, whatever they are
  // called, and listed in the order the list gives them.
  it("shows the suggested entries and only the suggested applications on an empty search", async () => {
    const page = await openPage(harness, home, {});
    await expect.poll(() => text(page, ".list-heading")).toEqual(["Suggested", "Installed Apps"]);
    expect(await rowNames(page)).toEqual([
      "Clipboard",
      "Search Google",
      "File Search",
      "Add Snippet",
      "Stop Processes",
      "Chromium",
      "Firefox ESR",
    ]);
    expect(await page.locator(".snippet-card").count()).toBe(0);
    await page.context().close();
  });

  it("has no Installed Apps heading without applications", async () => {
    const page = await openPage(harness, () => ({ store: { onboarding_quelto: { isFirstTime: false } }, commands: { get_list_installed_apps: [], do_calc: ["", ""] } }), null);
    await expect.poll(() => rowNames(page)).toHaveLength(5);
    expect(await text(page, ".list-heading")).toEqual(["Suggested"]);
    await page.context().close();
  });

  it.each([
    ["note", "Notes", "Clipboard", 0],
    ["restart", "Restart Computer", "Clipboard", 0],
    ["app settings", "App Settings", "Spotify", 0],
    ["addr", null, "Address", 1],
    ["1 main street", null, "Clipboard", 0],
  ])("typing %j filters built-ins, applications and snippets", async (query, first, absent, snippets) => {
    const page = await openPage(harness, home, {});
    await expect.poll(() => rowNames(page)).toContain("Firefox ESR");
    await page.locator("#main_search_input").pressSequentially(query);
    await expect.poll(() => page.locator(".snippet-card").count()).toBe(snippets);
    const rows = await rowNames(page);
    if (first) expect(rows[0]).toBe(first);
    expect(rows).not.toContain(absent);
    await page.context().close();
  });

  it("launches an application with its id's backslashes turned into slashes, after hiding the window", async () => {
    const page = await openPage(harness, home, {});
    await expect.poll(() => rowNames(page)).toContain("Firefox ESR");
    await page.locator("#main_search_input").pressSequentially("notes");
    await expect.poll(async () => (await rowNames(page))[0]).toBe("Notes");
    expect(await page.locator(".list-row img").first().getAttribute("alt")).toBe("C:\\Apps\\notes.desktop");
    await page.keyboard.press("Enter");
    await expect.poll(() => commandCalls(page, "launch_app")).toEqual([{ someId: "C:/Apps/notes.desktop" }]);
    const log = await mockLog(page);
    const hide = log.findIndex((c) => c.kind === "window" && c.name === "hide");
    expect(hide).toBeGreaterThanOrEqual(0);
    expect(hide).toBeLessThan(log.findIndex((c) => c.name === "launch_app"));
    expect(await page.locator("#main_search_input").inputValue()).toBe("");
    await page.context().close();
  });

  it("asks for a second Enter before a power action runs", async () => {
    const page = await openPage(harness, home, {});
    await page.locator("#main_search_input").pressSequentially("restart");
    await expect.poll(async () => (await rowNames(page))[0]).toBe("Restart Computer");
    await page.keyboard.press("Enter");
    await expect.poll(async () => (await rowNames(page))[0]).toBe("Restart Computer: press Enter again to confirm");
    expect(await page.locator(".footer-action").textContent()).toContain("Confirm");
    expect(await commandCalls(page, "power_windows")).toEqual([]);
    await page.keyboard.press("Enter");
    await expect.poll(() => commandCalls(page, "power_windows")).toEqual([{ action: "restart" }]);
    expect(await page.locator("#main_search_input").inputValue()).toBe("");
    await page.context().close();
  });

  it("drops a pending confirmation when the text changes", async () => {
    const page = await openPage(harness, home, {});
    const input = page.locator("#main_search_input");
    await input.pressSequentially("sleep");
    await expect.poll(async () => (await rowNames(page))[0]).toBe("Sleep Computer");
    await page.keyboard.press("Enter");
    await expect.poll(async () => (await rowNames(page))[0]).toBe("Sleep Computer: press Enter again to confirm");
    await input.press("Backspace");
    await expect.poll(async () => (await rowNames(page))[0]).toBe("Sleep Computer");
    await page.keyboard.press("Enter");
    expect(await commandCalls(page, "power_windows")).toEqual([]);
    await page.context().close();
  });

  it("shows the calculator's money answer on a selected card and copies it on Enter", async () => {
    const page = await openPage(harness, () => ({
      store: { onboarding_quelto: { isFirstTime: false } },
      commands: {
        get_list_installed_apps: [],
        do_calc: (args: Record<string, unknown>) =>
          args.queryStr === "1234.5 usd in eur"
            ? [JSON.stringify({ value: 1234.5, symbol: "€", is_symbol_on_left: false, code: "EUR" }), JSON.stringify({ code: "USD" })]
            : ["", ""],
      },
    }), null);
    await page.locator("#main_search_input").fill("1234.5 usd in eur");
    await expect.poll(() => text(page, ".calc-big")).toEqual(["1234.5 usd in eur", "1,234.50€"]);
    expect(await text(page, ".calc-small")).toEqual(["US dollars", "euros"]);
    expect(await selected(page).getAttribute("class")).toBe("calc-card");
    expect(await page.locator(".footer-action").textContent()).toContain("Copy to Clipboard");
    await page.keyboard.press("Enter");
    await expect.poll(async () => (await mockLog(page)).filter((c) => c.kind === "clipboard").map((c) => c.args)).toEqual(["1,234.50€"]);
    await page.locator(".toast-title", { hasText: "Copied to Clipboard" }).waitFor();
    await page.context().close();
  });

  it("applies only the answer to the current text", async () => {
    const page = await openPage(harness, () => ({
      store: { onboarding_quelto: { isFirstTime: false } },
      heldCommands: ["do_calc"],
      commands: { get_list_installed_apps: [], do_calc: ["", ""] },
    }), null);
    const input = page.locator("#main_search_input");
    await input.fill("1+1");
    await input.fill("2+2");
    const held = async () => page.evaluate(() => window.__queltoMock!.held.map((h) => [h.id, h.args.queryStr]));
    await expect.poll(held).toEqual([[0, ""], [1, "1+1"], [2, "2+2"]]);
    await page.evaluate(() => window.__queltoMock!.settle(2, ["4", "2+2"]));
    await expect.poll(() => text(page, ".calc-big")).toEqual(["2+2", "4"]);
    await page.evaluate(() => window.__queltoMock!.settle(1, ["2", "1+1"]));
    await page.evaluate(() => window.__queltoMock!.settle(0, ["", ""]));
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0))));
    expect(await text(page, ".calc-big")).toEqual(["2+2", "4"]);
    await page.context().close();
  });
});
