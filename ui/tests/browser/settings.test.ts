import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { commandCalls, openPage, sentEvents, startHarness, type Harness } from "./harness";
import type { MockConfig } from "../../src/mockBridge";

let harness: Harness;
beforeAll(async () => {
  harness = await startHarness();
});
afterAll(async () => {
  await harness?.close();
});

// A registry that holds the Run value between calls; `broken` answers every
// read with another error.
const registry = (arg: { broken: boolean }): MockConfig => {
  let value: string | null = null;
  return {
    store: { onboarding_quelto: { isFirstTime: false } },
    settings: { analyticsAddress: "http://127.0.0.1:9" },
    http: () => ({ status: 200, body: "" }),
    commands: {
      get_list_installed_apps: [],
      do_calc: ["", ""],
      get_this_binary: "/opt/quelto/quelto",
      winreg_get: () => (arg.broken ? "Access is denied. (os error 5)" : value ?? "The system cannot find the file specified. (os error 2)"),
      winreg_set: (args: Record<string, unknown>) => {
        value = String(args.value);
        return "success";
      },
      winreg_delete: () => {
        value = null;
        return "success";
      },
    },
  };
};

async function openSettings(page: Page) {
  await page.locator("#main_search_input").pressSequentially("app settings");
  await page.locator(".list-row", { hasText: "App Settings" }).first().click();
  await page.locator(".footer-label", { hasText: "App Settings" }).waitFor();
}

const category = (page: Page) => page.locator(".list-row-category").textContent();

describe("App Settings page", () => {
  it("toggles launching at sign-in and shows the state read back", async () => {
    const page = await openPage(harness, registry, { broken: false });
    await openSettings(page);
    await expect.poll(() => category(page)).toBe("Disabled");
    expect(await page.locator(".list-row-name").textContent()).toBe("Launch Quelto at Startup (Enable/Disable)");

    await page.keyboard.press("Enter");
    await expect.poll(() => commandCalls(page, "winreg_set")).toEqual([
      { subKey: "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", setKey: "quelto", value: "/opt/quelto/quelto" },
    ]);
    await expect.poll(() => category(page)).toBe("Enabled");

    await page.locator(".list-row").click();
    await expect.poll(() => commandCalls(page, "winreg_delete")).toEqual([
      { subKey: "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", setKey: "quelto" },
    ]);
    await expect.poll(() => category(page)).toBe("Disabled");
    const events = (await sentEvents(page)).filter((e) => e.event.startsWith("Setting"));
    expect(events.map((e) => [e.event, e.properties.app])).toEqual([
      ["Setting Startup setting to true", "Settings"],
      ["Setting Startup setting to false", "Settings"],
    ]);
    await page.context().close();
  });

  it("shows a registry error as an error, not as enabled", async () => {
    const page = await openPage(harness, registry, { broken: true });
    await openSettings(page);
    await expect.poll(() => category(page)).toBe("Error reading the setting");
    await page.context().close();
  });

  it("goes back one page on Escape", async () => {
    const page = await openPage(harness, registry, { broken: false });
    await openSettings(page);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".footer-label").textContent()).toBe("Home");
    expect(await page.locator("#main_search_input").inputValue()).toBe("");
    await page.context().close();
  });
});
