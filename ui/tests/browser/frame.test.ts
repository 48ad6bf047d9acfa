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

// A returning user: the welcome screen was closed before.
const returning = (): MockConfig => ({
  store: { onboarding_quelto: { isFirstTime: false } },
  commands: { get_list_installed_apps: [], do_calc: ["", ""], search_google: null, get_clipboard_data: { data: [] } },
  version: "1.2.3",
});

const footerLabel = (page: Page) => page.locator(".footer-label");
const rowNames = (page: Page) => page.locator(".list-row .list-row-name").allTextContents();

describe("frame", () => {
  it("shows the search box, focused, with the footer of the Home page", async () => {
    const page = await openPage(harness, returning, null);
    const input = page.locator("#main_search_input");
    await expect(input.getAttribute("placeholder")).resolves.toBe("Search for apps and commands");
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe("main_search_input");
    await expect.poll(() => footerLabel(page).textContent()).toBe("Home");
    await expect.poll(() => page.locator(".footer-version").textContent()).toBe("v1.2.3");
    expect(await page.locator(".back-button").count()).toBe(0);
    await page.context().close();
  });

  it("opens the welcome screen at the first start and stores the flag at once", async () => {
    const page = await openPage(harness, () => ({ commands: { winreg_get: "The system cannot find the file specified." } }), null);
    await page.getByText("Welcome to Quelto").waitFor();
    expect(await page.locator("#main_search_input").count()).toBe(0);
    const log = await mockLog(page);
    const writes = log.filter((c) => c.kind === "store" && c.name !== "get");
    expect(writes.map((c) => [c.name, c.args])).toEqual([
      ["set", { key: "onboarding_quelto", value: { isFirstTime: true } }],
      ["save", undefined],
    ]);

    await page.getByRole("button", { name: "Continue" }).click();
    await page.locator("#main_search_input").waitFor();
    const store = await page.evaluate(() => window.__queltoMock!.store);
    expect(store.onboarding_quelto).toEqual({ isFirstTime: false });
    await page.context().close();
  });

  it.each([
    ["the first start was not finished", { isFirstTime: true }, true],
    ["the screen was closed before", { isFirstTime: false }, false],
  ])("shows the welcome screen when %s", async (_what, flag, shown) => {
    const page = await openPage(harness, (flag) => ({ store: { onboarding_quelto: flag }, commands: {} }), flag);
    await page.locator(".list-row, .welcome").first().waitFor();
    expect(await page.locator(".welcome").count()).toBe(shown ? 1 : 0);
    await page.context().close();
  });

  it("leaves the welcome screen hidden when the store cannot be read", async () => {
    const page = await openPage(harness, () => ({ storeFails: true, commands: { get_list_installed_apps: [] } }), null);
    await expect.poll(() => rowNames(page)).toContain("Clipboard");
    expect(await page.locator(".welcome").count()).toBe(0);
    await page.context().close();
  });
});

describe("page stack", () => {
  it("pushes a page from Home, keeps the search text on a click and goes back with Escape", async () => {
    const page = await openPage(harness, returning, null);
    const input = page.locator("#main_search_input");
    await input.pressSequentially("clip");
    await page.locator(".list-row", { hasText: "Clipboard" }).click();
    await expect.poll(() => footerLabel(page).textContent()).toBe("Clipboard");
    expect(await input.inputValue()).toBe("clip");
    expect(await page.locator(".back-button").count()).toBe(1);
    await page.getByText("No clipboard items").waitFor();

    await page.keyboard.press("Escape");
    await expect.poll(() => footerLabel(page).textContent()).toBe("Home");
    expect(await input.inputValue()).toBe("");
    expect(await page.locator(".back-button").count()).toBe(0);
    await page.context().close();
  });

  it("rebuilds only the top page: Home is created anew on return and idle while covered", async () => {
    const page = await openPage(harness, returning, null);
    const input = page.locator("#main_search_input");
    await expect.poll(async () => (await commandCalls(page, "get_list_installed_apps")).length).toBe(1);
    await page.keyboard.press("Enter"); // "Clipboard" is selected first
    await expect.poll(() => footerLabel(page).textContent()).toBe("Clipboard");
    const calcCalls = (await commandCalls(page, "do_calc")).length;
    await input.pressSequentially("abc");
    await expect.poll(async () => (await commandCalls(page, "get_clipboard_data")).length).toBe(1);
    expect((await commandCalls(page, "do_calc")).length).toBe(calcCalls);

    await page.locator(".back-button").click();
    await expect.poll(() => footerLabel(page).textContent()).toBe("Home");
    expect(await input.inputValue()).toBe("abc");
    await expect.poll(async () => (await commandCalls(page, "get_list_installed_apps")).length).toBe(2);
    await page.context().close();
  });

  it("Escape on Home clears the search text and hides the window; the stack stays one entry", async () => {
    const page = await openPage(harness, returning, null);
    const input = page.locator("#main_search_input");
    await input.pressSequentially("zzz");
    await page.keyboard.press("Escape");
    expect(await input.inputValue()).toBe("");
    await expect.poll(async () => (await mockLog(page)).some((c) => c.kind === "window" && c.name === "hide")).toBe(true);
    expect(await footerLabel(page).textContent()).toBe("Home");
    expect(await page.locator(".back-button").count()).toBe(0);
    await page.context().close();
  });
});

describe("prefix mode", () => {
  it("shows the web-search panel for gs: and searches the rest on Enter", async () => {
    const page = await openPage(harness, returning, null);
    const input = page.locator("#main_search_input");
    await input.pressSequentially("gs:red cats");
    await expect.poll(() => page.locator(".prefix-panel").textContent()).toBe("Search Google for red cats");
    expect(await page.locator("#main_content_container").count()).toBe(0);
    expect(await page.locator(".footer-bar").count()).toBe(0);
    await page.keyboard.press("Enter");
    await expect.poll(() => commandCalls(page, "search_google")).toEqual([{ query: "red cats" }]);
    await page.context().close();
  });

  it("acts on a pasted text at once, and leaving the mode creates the page anew", async () => {
    const page = await openPage(harness, returning, null);
    const input = page.locator("#main_search_input");
    await expect.poll(async () => (await commandCalls(page, "get_list_installed_apps")).length).toBe(1);
    await input.fill("gs:gs: twice");
    await page.keyboard.press("Enter");
    await expect.poll(() => commandCalls(page, "search_google")).toEqual([{ query: "gs: twice" }]);

    await input.fill("gs");
    await page.locator("#main_content_container").waitFor();
    expect(await page.locator(".prefix-panel").count()).toBe(0);
    await expect.poll(async () => (await commandCalls(page, "get_list_installed_apps")).length).toBe(2);
    await page.context().close();
  });
});

describe("list navigation", () => {
  const selectedName = (page: Page) => selected(page).locator(".list-row-name").textContent();

  it("wraps at both ends with the arrows and Tab, and keeps the focus in the search box", async () => {
    const page = await openPage(harness, returning, null);
    await expect.poll(() => rowNames(page)).toEqual(["Clipboard", "Search Google", "File Search", "Add Snippet", "Stop Processes"]);
    expect(await selectedName(page)).toBe("Clipboard");
    const steps: [string, string][] = [
      ["ArrowUp", "Stop Processes"],
      ["ArrowDown", "Clipboard"],
      ["Tab", "Search Google"],
      ["Shift+Tab", "Clipboard"],
      ["Shift+Tab", "Stop Processes"],
      ["Tab", "Clipboard"],
    ];
    for (const [key, name] of steps) {
      await page.keyboard.press(key);
      await expect.poll(() => selectedName(page), { message: key }).toBe(name);
      expect(await selected(page).count()).toBe(1);
    }
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("main_search_input");
    await page.context().close();
  });

  it("selects the row under the pointer; the footer keeps the page's label", async () => {
    const page = await openPage(harness, returning, null);
    await page.locator(".list-row", { hasText: "File Search" }).hover();
    await expect.poll(() => selectedName(page)).toBe("File Search");
    expect(await page.locator('.list-row[aria-selected="false"]').count()).toBe(4);
    expect(await footerLabel(page).textContent()).toBe("Home");
    await page.context().close();
  });
});

describe("window", () => {
  it("hides when it loses the focus", async () => {
    const page = await openPage(harness, returning, null);
    await page.evaluate(() => window.__queltoMock!.emitFocus(true));
    expect((await mockLog(page)).filter((c) => c.kind === "window")).toEqual([]);
    await page.evaluate(() => window.__queltoMock!.emitFocus(false));
    await expect.poll(async () => (await mockLog(page)).filter((c) => c.kind === "window").map((c) => c.name)).toEqual(["hide"]);
    await page.context().close();
  });

  it("Alt+Space hides a shown window and shows a hidden one with the focus", async () => {
    const page = await openPage(harness, returning, null);
    const windowCalls = async () => (await mockLog(page)).filter((c) => c.kind === "window").map((c) => c.name);
    expect((await mockLog(page)).filter((c) => c.kind === "shortcut").map((c) => c.args)).toEqual(["Alt+Space"]);
    await page.evaluate(() => window.__queltoMock!.pressShortcut("Alt+Space"));
    await expect.poll(windowCalls).toEqual(["hide"]);
    await page.evaluate(() => window.__queltoMock!.pressShortcut("Alt+Space"));
    await expect.poll(windowCalls).toEqual(["hide", "show", "focus"]);
    await page.context().close();
  });

  // Under a window manager the key grab of the shortcut takes the focus
  // from the window just before the shortcut arrives, and the page hides the
  // window on that loss; the program tells with the shortcut whether the
  // window was shown when the key went down.
  it("Alt+Space follows what the program saw at the press, not what the focus loss left", async () => {
    const page = await openPage(harness, returning, null);
    const windowCalls = async () => (await mockLog(page)).filter((c) => c.kind === "window").map((c) => c.name);
    await page.evaluate(async () => {
      window.__queltoMock!.emitFocus(false);
      await window.__queltoMock!.pressShortcut("Alt+Space", true);
    });
    expect(await windowCalls()).toEqual(["hide"]);
    await page.evaluate(() => window.__queltoMock!.pressShortcut("Alt+Space", false));
    expect(await windowCalls()).toEqual(["hide", "show", "focus"]);
    // A click elsewhere hid it; the next press brings it back.
    await page.evaluate(async () => {
      window.__queltoMock!.emitFocus(false);
      await window.__queltoMock!.pressShortcut("Alt+Space", false);
    });
    expect(await windowCalls()).toEqual(["hide", "show", "focus", "hide", "show", "focus"]);
    await page.context().close();
  });

  it("works without the shortcut when it cannot be registered", async () => {
    const page = await openPage(harness, () => ({ ...{ shortcutFails: true }, store: { onboarding_quelto: { isFirstTime: false } }, commands: { get_list_installed_apps: [] } }), null);
    await expect.poll(() => rowNames(page)).toContain("Clipboard");
    await page.context().close();
  });
});

describe("toasts", () => {
  it("opens 100 ms after Enter, closes 5000 ms later, and shows outside text literally", async () => {
    const page = await openPage(
      harness,
      () => ({
        store: {
          onboarding_quelto: { isFirstTime: false },
          snippets: { values: [{ name: "Greeting", snippet: "<b>hi</b> & <img src=x>", keyword: "greet" }] },
        },
        commands: { get_list_installed_apps: [], do_calc: ["", ""] },
      }),
      null,
      { clock: true },
    );
    await page.locator("#main_search_input").pressSequentially("greet");
    await page.clock.runFor(50);
    await page.locator(".snippet-card").waitFor();
    expect(await page.locator(".snippet-card-text").textContent()).toBe("<b>hi</b> & <img src=x>");
    await page.keyboard.press("Enter");
    const toast = page.locator(".toast");
    await page.clock.runFor(99);
    expect(await toast.count()).toBe(0);
    await page.clock.runFor(1);
    await toast.waitFor();
    expect(await page.locator(".toast-title").textContent()).toBe("Copied to Clipboard");
    expect(await page.locator(".toast-description").textContent()).toBe("<b>hi</b> & <img src=x>");
    expect(await page.locator(".toast img, .snippet-card img").count()).toBe(0);
    const copied = (await mockLog(page)).filter((c) => c.kind === "clipboard").map((c) => c.args);
    expect(copied).toEqual(["<b>hi</b> & <img src=x>"]);
    await page.clock.runFor(4999);
    expect(await toast.count()).toBe(1);
    await page.clock.runFor(1);
    await expect.poll(() => toast.count()).toBe(0);
    await page.context().close();
  });
});
