import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { isTrack, mockLog, openPage, sentEvents, startHarness, type Harness } from "./harness";
import type { MockConfig } from "../../src/mockBridge";

let harness: Harness;
beforeAll(async () => {
  harness = await startHarness();
});
afterAll(async () => {
  await harness?.close();
});

const INTERVAL = 900_000;

const withUpdate = (arg: { signatureVerified: boolean; installFails?: boolean }): MockConfig => ({
  store: { onboarding_quelto: { isFirstTime: false } },
  commands: { get_list_installed_apps: [], do_calc: ["", ""] },
  version: "0.0.28",
  update: { available: true, version: "0.0.29", notes: "", signatureVerified: arg.signatureVerified },
  installFails: arg.installFails,
  settings: { analyticsAddress: "http://127.0.0.1:9", analyticsToken: "t" },
  http: () => ({ status: 200, body: "" }),
});

const checks = async (page: import("playwright-core").Page) =>
  (await mockLog(page)).filter((c) => c.kind === "updater" && c.name === "check").length;

describe("update prompt", () => {
  it("checks first after 15 minutes and offers a signed update", async () => {
    const page = await openPage(harness, withUpdate, { signatureVerified: true }, { clock: true });
    const button = page.locator(".update-button");
    await page.clock.runFor(INTERVAL - 1000);
    expect(await checks(page)).toBe(0);
    await page.clock.runFor(1000);
    await expect.poll(() => checks(page)).toBe(1);
    await expect.poll(() => button.textContent()).toBe("Quelto is ready to update!");
    await page.context().close();
  });

  it("never offers an update whose signature did not verify", async () => {
    const page = await openPage(harness, withUpdate, { signatureVerified: false }, { clock: true });
    await page.clock.runFor(2 * INTERVAL);
    await expect.poll(() => checks(page)).toBe(2);
    expect(await page.locator(".update-button").count()).toBe(0);
    await page.context().close();
  });

  it("installs after the usage event, then relaunches", async () => {
    const page = await openPage(harness, withUpdate, { signatureVerified: true }, { clock: true });
    await page.clock.runFor(INTERVAL);
    await page.locator(".update-button").click();
    await expect.poll(async () => (await mockLog(page)).some((c) => c.kind === "app" && c.name === "relaunch")).toBe(true);
    const log = await mockLog(page);
    const event = log.findIndex(isTrack("Init Update"));
    const install = log.findIndex((c) => c.kind === "updater" && c.name === "install");
    expect(event).toBeGreaterThanOrEqual(0);
    expect(event).toBeLessThan(install);
    const init = (await sentEvents(page)).find((e) => e.event === "Init Update");
    expect(init?.properties).toMatchObject({ currentVersion: "0.0.28" });
    expect(await page.locator(".update-button").textContent()).toBe("Updating...");
    await page.context().close();
  });

  it("keeps reading Updating... without a relaunch when the install fails", async () => {
    const page = await openPage(harness, withUpdate, { signatureVerified: true, installFails: true }, { clock: true });
    await page.clock.runFor(INTERVAL);
    await page.locator(".update-button").click();
    await expect.poll(() => page.locator(".update-button").textContent()).toBe("Updating...");
    await expect.poll(async () => (await mockLog(page)).some((c) => c.kind === "updater" && c.name === "install")).toBe(true);
    expect((await mockLog(page)).some((c) => c.kind === "app" && c.name === "relaunch")).toBe(false);
    await page.context().close();
  });
});
