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
    search: { file_view: [{ name: "a.txt", abs_path: "/a.txt", created_at: 0, mod_at: 0, size: 0, is_dir: false }], tokenized: "" },
    open_file_with_powershell: null,
    search_google: null,
    get_all_processes: "Id : 1\nHandles : 1\nCPU : 1\nSI : 1\nName : app\n",
    stop_process_with_label: "",
  },
  settings: { analyticsAddress: address, analyticsToken: "t", suggestionServiceUrl: "http://127.0.0.1:7" },
  http: (request) => ({ status: 200, body: request.url.includes("/complete/") ? '["abc", ["abc def"]]' : "" }),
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

  it.each([
    ["sleep", "Sleep Windows", "power_windows"],
    ["shut down", "Shutdown Windows", "power_windows"],
    ["hibernate", "Hibernate Windows", "power_windows"],
  ])("sends the power event for %j before the action", async (query, event, command) => {
    const page = await openPage(harness, config, "http://127.0.0.1:9");
    await page.locator("#main_search_input").pressSequentially(query);
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await expect.poll(async () => (await commandCalls(page, command)).length).toBe(1);
    const log = await mockLog(page);
    const at = log.findIndex(isTrack(event));
    expect(at).toBeGreaterThanOrEqual(0);
    expect(at).toBeLessThan(await commandAt(page, command));
    expect((await sentEvents(page)).find((e) => e.event === event)?.properties.app).toBe("Power");
    await page.context().close();
  });

  it.each([
    ["File Search", "abc", "Init File Search", "search", "Open File Searched", "open_file_with_powershell", "File Search"],
    ["Stop Processes", "", "Init Stop Process", "get_all_processes", "Stop Process", "stop_process_with_label", "Stop Process"],
    ["Search Google", "abc", null, null, "Google Searched", "search_google", "Google Search"],
  ])("the %s page sends its events before its commands", async (row, query, initEvent, initCommand, enterEvent, enterCommand, app) => {
    const page = await openPage(harness, config, "http://127.0.0.1:9");
    await page.locator(".list-row", { hasText: row }).click();
    await page.locator(".footer-label", { hasText: row }).waitFor();
    if (query) await page.locator("#main_search_input").fill(query);
    await page.locator(".list-row").first().waitFor();
    await page.keyboard.press("Enter");
    await expect.poll(async () => (await commandCalls(page, enterCommand)).length).toBe(1);
    const log = await mockLog(page);
    if (initEvent && initCommand) {
      expect(log.findIndex(isTrack(initEvent))).toBeGreaterThanOrEqual(0);
      expect(log.findIndex(isTrack(initEvent))).toBeLessThan(await commandAt(page, initCommand));
    }
    expect(log.findIndex(isTrack(enterEvent))).toBeGreaterThanOrEqual(0);
    expect(log.findIndex(isTrack(enterEvent))).toBeLessThan(await commandAt(page, enterCommand));
    const apps = (await sentEvents(page)).filter((e) => e.event === enterEvent || e.event === initEvent).map((e) => e.properties.app);
    expect(new Set(apps)).toEqual(new Set([app]));
    await page.context().close();
  });
});
