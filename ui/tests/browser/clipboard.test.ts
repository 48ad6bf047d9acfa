import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { commandCalls, mockLog, openPage, selected, startHarness, type Harness } from "./harness";
import type { MockConfig } from "../../src/mockBridge";

let harness: Harness;
beforeAll(async () => {
  harness = await startHarness();
});
afterAll(async () => {
  await harness?.close();
});

const clipboard = (data: { content: string; timestamp: number }[]): MockConfig => ({
  store: { onboarding_quelto: { isFirstTime: false } },
  commands: { get_list_installed_apps: [], do_calc: ["", ""], get_clipboard_data: { data }, select_clipboard_item: null },
});

const history = [
  { content: "alpha text", timestamp: 132000000000000000 },
  { content: "beta text", timestamp: 132500000000000000 },
  { content: "<i>kiwi</i> & <script>x</script>", timestamp: 133000000000000000 },
];

describe("Clipboard page", () => {
  it("maps the filtered list back to the history index and hides the window after choosing", async () => {
    const page = await openPage(harness, clipboard, history);
    await page.keyboard.press("Enter"); // Clipboard, first on Home
    await page.locator(".split").waitFor();
    expect(await page.locator(".footer-action").textContent()).toContain("Copy to Clipboard");
    await page.locator("#main_search_input").pressSequentially("kiwi");
    await expect.poll(() => page.locator(".list-row-name").allTextContents()).toEqual(["<i>kiwi</i> & <script>x</script>"]);
    expect(await page.locator(".details-text").textContent()).toBe("<i>kiwi</i> & <script>x</script>");
    expect(await page.locator(".split-details i, .split-details script").count()).toBe(0);
    expect(await page.locator(".details-time").textContent()).toBe("Last Copied Sat, 18 Jun 2022 04:26:40 GMT");

    await page.keyboard.press("Enter");
    await expect.poll(() => commandCalls(page, "select_clipboard_item")).toEqual([{ clipboardItemIndex: 2 }]);
    await expect.poll(async () => (await mockLog(page)).some((c) => c.kind === "window" && c.name === "hide")).toBe(true);
    expect(await page.locator("#main_search_input").inputValue()).toBe("kiwi");
    await page.context().close();
  });

  it("fits both columns into the page area without scrolling sideways", async () => {
    const page = await openPage(harness, clipboard, history);
    await page.keyboard.press("Enter");
    await page.locator(".split").waitFor();
    const area = await page.locator("#main_content_container").evaluate((e) => ({ scroll: e.scrollWidth, client: e.clientWidth }));
    expect(area.scroll).toBeLessThanOrEqual(area.client);
    const right = (selector: string) => page.locator(selector).evaluate((e) => e.getBoundingClientRect().right);
    const areaRight = await page.locator("#main_content_container").evaluate((e) => {
      const box = e.getBoundingClientRect();
      return box.right - parseFloat(getComputedStyle(e).paddingRight);
    });
    expect(await right(".split-details")).toBeLessThanOrEqual(areaRight);
    expect(await right(".details-text")).toBeLessThanOrEqual(areaRight);
    expect(await page.locator(".split-list").evaluate((e) => e.getBoundingClientRect().width)).toBe(230);
    await page.context().close();
  });

  it("shows the details of the selected entry as the selection moves", async () => {
    const page = await openPage(harness, clipboard, history);
    await page.keyboard.press("Enter");
    await page.locator(".split").waitFor();
    expect(await page.locator(".details-text").textContent()).toBe("alpha text");
    await page.keyboard.press("ArrowDown");
    await expect.poll(() => page.locator(".details-text").textContent()).toBe("beta text");
    expect(await selected(page).textContent()).toBe("beta text");
    await page.context().close();
  });

  it("explains an empty history", async () => {
    const page = await openPage(harness, clipboard, []);
    await page.keyboard.press("Enter");
    await page.getByText("No clipboard items").waitFor();
    expect(await page.getByText("Copy stuff to see things around here").count()).toBe(1);
    const notice = await page.locator(".notice").textContent();
    expect(notice).toContain("Quelto keeps the text copied while it runs");
    expect(notice).not.toContain("Windows");
    await page.context().close();
  });
});
