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

const firstStart = (): MockConfig => ({
  commands: {
    get_list_installed_apps: [],
    do_calc: ["", ""],
    winreg_get: "The system cannot find the file specified. (os error 2)",
    get_this_binary: "/opt/quelto/quelto",
    winreg_set: "success",
  },
  settings: { makerServiceUrl: "http://127.0.0.1:9/", analyticsAddress: "http://127.0.0.1:8" },
  http: () => ({ status: 200, body: "{}" }),
});

const posts = async (page: Page) =>
  (await mockLog(page))
    .filter((c) => c.kind === "http" && (c.args as { url: string }).url.includes("/api/new_user"))
    .map((c) => c.args);

describe("welcome screen", () => {
  it("shows the product, the shortcut and the sign-in checkbox read from the registry", async () => {
    const page = await openPage(harness, firstStart, null);
    await page.getByText("Welcome to Quelto").waitFor();
    expect(await page.getByText("productivity powerhouse.").count()).toBe(1);
    expect(await page.locator(".welcome-keys").textContent()).toBe("Alt +space");
    expect(await page.locator(".welcome-logo").getAttribute("src")).toBe("/assets/Quelto.df0cabb8.svg");
    expect(await page.locator(".welcome-splash").getAttribute("src")).toBe("/assets/quelto_splash.90b4b944.png");
    await expect.poll(() => commandCalls(page, "winreg_get")).toHaveLength(1);
    expect(await page.locator("#startup").isChecked()).toBe(false);

    await page.locator("#startup").click();
    await expect.poll(() => commandCalls(page, "winreg_set")).toHaveLength(1);
    expect(await page.locator("#startup").isChecked()).toBe(true);
    const tracked = (await mockLog(page)).filter((c) => c.kind === "http" && (c.args as { url: string }).url.endsWith("/track"));
    expect(tracked.map((c) => JSON.parse((c.args as { body: string }).body).event)).toEqual(["Page View"]);
    await page.context().close();
  });

  it("refuses a text that is not an e-mail address", async () => {
    const page = await openPage(harness, firstStart, null);
    await page.locator('input[name="email"]').fill("not an address");
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByText("Please provide a valid email").waitFor();
    expect(await page.locator(".welcome").count()).toBe(1);
    expect(await posts(page)).toEqual([]);
    await page.context().close();
  });

  it.each([["me@example.com"], [""]])("registers %j, closes at once and remembers the user", async (email) => {
    const page = await openPage(harness, firstStart, null);
    await page.locator('input[name="email"]').fill(email);
    await page.getByRole("button", { name: "Continue" }).click();
    await page.locator("#main_search_input").waitFor();
    await expect.poll(() => posts(page)).toEqual([
      {
        url: "http://127.0.0.1:9/api/new_user",
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ email }),
      },
    ]);
    await expect.poll(() => page.evaluate(() => window.__queltoMock!.store.user)).toEqual({ userEmail: email });
    expect(await page.evaluate(() => window.__queltoMock!.store.onboarding_quelto)).toEqual({ isFirstTime: false });
    await page.context().close();
  });
});

// What the page draws before its first screen, as seen from inside the page:
// the first appearance of Home's search box and of the welcome screen, and
// the page's notice that its first screen is drawn (the program shows its
// window on that notice).
const watchedStart = (arg: { firstStart: boolean; shortcutFails: boolean }): MockConfig => {
  const seen: string[] = [];
  (window as unknown as { __seen: string[] }).__seen = seen;
  const note = () => {
    for (const [name, selector] of [["home", "#main_search_input"], ["welcome", ".welcome"]])
      if (document.querySelector(selector) && !seen.includes(name)) seen.push(name);
  };
  new MutationObserver(note).observe(document, { childList: true, subtree: true });
  addEventListener("quelto-first-screen", () => {
    note();
    seen.push("first screen");
  });
  return {
    store: arg.firstStart ? {} : { onboarding_quelto: { isFirstTime: false } },
    shortcutFails: arg.shortcutFails,
    commands: { get_list_installed_apps: [], do_calc: ["", ""], winreg_get: "The system cannot find the file specified." },
    settings: { makerServiceUrl: "http://127.0.0.1:9/" },
    http: () => ({ status: 200, body: "{}" }),
  };
};

const seen = (page: Page) => page.evaluate(() => (window as unknown as { __seen: string[] }).__seen);

describe("the first screen", () => {
  it.each([
    [true, ["welcome", "first screen"], "welcome_email"],
    [false, ["home", "first screen"], "main_search_input"],
  ])("at a first start %s is drawn alone, once, with the keyboard", async (firstStart, expected, focused) => {
    const page = await openPage(harness, watchedStart, { firstStart, shortcutFails: false });
    await expect.poll(() => seen(page)).toEqual(expected);
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe(focused);
    if (firstStart) {
      // Typed straight away, without a click: the address and Enter reach the form.
      await page.keyboard.type("me@example.com");
      await page.keyboard.press("Enter");
      await page.locator("#main_search_input").waitFor();
      await expect.poll(() => page.evaluate(() => window.__queltoMock!.store.user)).toEqual({ userEmail: "me@example.com" });
    }
    expect(await seen(page)).toEqual(firstStart ? ["welcome", "first screen", "home"] : expected);
    await page.context().close();
  });

  it("says why Alt+Space is missing, on the welcome screen and then on Home, instead of advertising it", async () => {
    const page = await openPage(harness, watchedStart, { firstStart: true, shortcutFails: true });
    const notice = "Shortcut taken. Start Quelto again to bring this window back.";
    await expect.poll(() => page.locator(".welcome .shortcut-notice").textContent()).toBe(notice);
    expect(await page.locator(".welcome-keys").count()).toBe(0);
    await page.getByRole("button", { name: "Continue" }).click();
    await expect.poll(() => page.locator(".home .shortcut-notice").textContent()).toBe(notice);
    await page.context().close();
  });

  it("advertises Alt+Space and shows no notice when the shortcut is registered", async () => {
    const page = await openPage(harness, watchedStart, { firstStart: true, shortcutFails: false });
    await expect.poll(() => page.locator(".welcome-keys").textContent()).toBe("Alt +space");
    await page.getByRole("button", { name: "Continue" }).click();
    await page.locator(".home .list-row").first().waitFor();
    expect(await page.locator(".shortcut-notice").count()).toBe(0);
    await page.context().close();
  });
});
