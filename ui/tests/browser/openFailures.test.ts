import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openPage, startHarness, type Harness } from "./harness";
import type { MockConfig } from "../../src/mockBridge";

let harness: Harness;
beforeAll(async () => {
  harness = await startHarness();
});
afterAll(async () => {
  await harness?.close();
});

const hidden = (): MockConfig => ({
  store: { onboarding_quelto: { isFirstTime: false } },
  commands: { get_list_installed_apps: [], do_calc: ["", ""] },
  visible: false,
});

describe("an opening that fails after its call", () => {
  it("shows the opener's reason as text in the toast, over whatever page is open", async () => {
    const page = await openPage(harness, hidden, null, { clock: true });
    const reason = "no method available for opening '/home/me/<img src=x onerror=alert(1)>.odd'";
    await page.evaluate(
      (reason) => window.__queltoMock!.emitOpenFailure({ what: "file", target: "/home/me/x.odd", reason }),
      reason,
    );
    await page.clock.runFor(100);
    await page.locator(".toast-title", { hasText: "Cannot open this file" }).waitFor();
    expect(await page.locator(".toast-description").textContent()).toBe(reason);
    expect(await page.locator(".toast img").count()).toBe(0);
    await expect.poll(() => page.evaluate(() => window.__queltoMock!.visible)).toBe(true);
    await page.clock.runFor(5000);
    expect(await page.locator(".toast").count()).toBe(0);
    await page.context().close();
  });
});
