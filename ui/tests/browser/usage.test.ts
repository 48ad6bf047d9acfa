import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { commandCalls, isTrack, mockLog, openPage, sentEvents, startHarness, type Harness } from "./harness";
import type { MockConfig } from "../../src/mockBridge";

let harness: Harness;
beforeAll(async () => {
  harness = await startHarness();
});
afterAll(async () => {
  await harness?.close();
});

const config = (address: string | null): MockConfig => ({
  store: { onboarding_quelto: { isFirstTime: false } },
  commands: {
    get_list_installed_apps: [],
    do_calc: ["", ""],
    power_windows: null,
    get_clipboard_data: { data: [{ content: "one", timestamp: 133000000000000000 }] },
    select_clipboard_item: null,
  },
  settings: { analyticsAddress: address, analyticsToken: "t" },
  http: () => ({ status: 200, body: "" }),
});

// Index of the first command call of `name` in the log.
const commandAt = async (page: Page, name: string) =>
  (await mockLog(page)).findIndex((c) => c.kind === "command" && c.name === name);

describe("usage events", () => {
  it("sends each event before the action it reports", async () => {
    const page = await openPage(harness, config, "http://127.0.0.1:9");
    const input = page.locator("#main_search_input");
    await input.pressSequentially("restart");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await expect.poll(() => commandCalls(page, "power_windows")).toEqual([{ action: "restart" }]);
    let log = await mockLog(page);
    const power = await commandAt(page, "power_windows");
    expect(log.findIndex(isTrack("Open App"))).toBeLessThan(power);
    expect(log.findIndex(isTrack("Restart Windows"))).toBeLessThan(power);

    await page.keyboard.press("Enter"); // "Clipboard" on the empty Home list
    await page.locator(".split").waitFor();
    await page.keyboard.press("Enter");
    await expect.poll(() => commandCalls(page, "select_clipboard_item")).toEqual([{ clipboardItemIndex: 0 }]);
    log = await mockLog(page);
    expect(log.findIndex(isTrack("Init Clipboard"))).toBeLessThan(await commandAt(page, "get_clipboard_data"));
    expect(log.findIndex(isTrack("Select Clipboard Item"))).toBeLessThan(await commandAt(page, "select_clipboard_item"));

    const events = (await sentEvents(page)).map((e) => [e.event, e.properties.app]);
    expect(events).toEqual([
      ["Page View", undefined],
      ["Open App", "Restart Computer"],
      ["Restart Windows", "Power"],
      ["Open App", "Clipboard"],
      ["Init Clipboard", "Clipboard"],
      ["Select Clipboard Item", "Clipboard"],
    ]);
    await page.context().close();
  });

  it("sends nothing when no analytics address is set", async () => {
    const page = await openPage(harness, config, null);
    await page.locator("#main_search_input").pressSequentially("restart");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await expect.poll(() => commandCalls(page, "power_windows")).toEqual([{ action: "restart" }]);
    expect((await mockLog(page)).filter((c) => c.kind === "http")).toEqual([]);
    await page.context().close();
  });
});
