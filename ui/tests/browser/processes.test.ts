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

const record = (id: number, cpu: string, name: string) =>
  `Id      : ${id}\r\nHandles : 10\r\nCPU     : ${cpu}\r\nSI      : 1\r\nName    : ${name}\r\n`;

const listing = [record(1, "1.5", "chrome"), record(2, "", "Name|CPU: odd"), record(3, "2.25", "chrome")].join("\r\n");

const processes = (arg: { listing: string; stopFails: boolean }): MockConfig => ({
  store: { onboarding_quelto: { isFirstTime: false } },
  commands: {
    get_list_installed_apps: [],
    do_calc: ["", ""],
    get_all_processes: arg.listing,
    stop_process_with_label: () => {
      if (arg.stopFails) throw new Error("failed to execute process");
      return "";
    },
  },
});

async function openStopProcesses(page: Page) {
  await page.locator(".list-row", { hasText: "Stop Processes" }).click();
  await page.locator(".footer-label", { hasText: "Stop Processes" }).waitFor();
}

const rows = (page: Page) =>
  page.locator(".list-row").evaluateAll((els) =>
    els.map((el) => [el.querySelector(".list-row-name")?.textContent, el.querySelector(".list-row-category")?.textContent]),
  );

describe("Stop Processes page", () => {
  it("lists processes by name with summed CPU and stops the chosen one", async () => {
    const page = await openPage(harness, processes, { listing, stopFails: false });
    await openStopProcesses(page);
    await expect.poll(() => rows(page)).toEqual([
      ["chrome", "3.750% CPU"],
      ["Name|CPU: odd", "0.000% CPU"],
    ]);
    await page.keyboard.press("Enter");
    await expect.poll(() => commandCalls(page, "stop_process_with_label")).toEqual([{ label: "chrome" }]);
    await expect.poll(() => rows(page)).toEqual([["Name|CPU: odd", "0.000% CPU"]]);
    await page.locator(".toast-title", { hasText: "Process stopped" }).waitFor();
    expect(await page.locator(".toast-description").textContent()).toBe("Process stopped successfully");
    await page.context().close();
  });

  it("says so and keeps the row when the process could not be stopped", async () => {
    const page = await openPage(harness, processes, { listing, stopFails: true });
    await openStopProcesses(page);
    await expect.poll(() => rows(page)).toHaveLength(2);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await page.locator(".toast-title", { hasText: "Process not stopped" }).waitFor();
    expect(await commandCalls(page, "stop_process_with_label")).toEqual([{ label: "Name|CPU: odd" }]);
    expect(await rows(page)).toHaveLength(2);
    expect(await page.getByText("Process stopped", { exact: true }).count()).toBe(0);
    await page.context().close();
  });

  it("filters by the search text", async () => {
    const page = await openPage(harness, processes, { listing, stopFails: false });
    await openStopProcesses(page);
    await page.locator("#main_search_input").pressSequentially("chrome");
    await expect.poll(async () => (await rows(page))[0]).toEqual(["chrome", "3.750% CPU"]);
    await page.context().close();
  });
});
