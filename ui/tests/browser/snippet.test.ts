import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { mockLog, openPage, startHarness, type Harness } from "./harness";
import type { MockConfig } from "../../src/mockBridge";

let harness: Harness;
beforeAll(async () => {
  harness = await startHarness();
});
afterAll(async () => {
  await harness?.close();
});

const fresh = (): MockConfig => ({
  store: { onboarding_quelto: { isFirstTime: false }, snippets: { values: [{ name: "Old", snippet: "old text", keyword: "old" }] } },
  commands: { get_list_installed_apps: [], do_calc: ["", ""] },
});

async function openAddSnippet(page: Page) {
  await page.locator(".list-row", { hasText: "Add Snippet" }).click();
  await page.locator(".snippet-form").waitFor();
}

async function fill(page: Page, name: string, snippet: string, keyword: string) {
  await page.locator('input[name="name"]').fill(name);
  await page.locator('textarea[name="snippet"]').fill(snippet);
  await page.locator('input[name="keyword"]').fill(keyword);
  await page.locator('input[name="keyword"]').press("Enter");
}

const storeWrites = async (page: Page) => (await mockLog(page)).filter((c) => c.kind === "store" && c.name !== "get");

describe("Add Snippet page", () => {
  it("saves after the stored snippets and goes back; Home then finds it by its keyword only", async () => {
    const page = await openPage(harness, fresh, null);
    await openAddSnippet(page);
    expect(await page.locator(".footer-action").textContent()).toContain("Save Snippet");
    await fill(page, "Sign-off", "Best,\nMe", "sig");
    await expect.poll(() => page.locator(".footer-label").textContent()).toBe("Home");
    const store = await page.evaluate(() => window.__queltoMock!.store);
    expect(store.snippets).toEqual({
      values: [
        { name: "Old", snippet: "old text", keyword: "old" },
        { name: "Sign-off", snippet: "Best,\nMe", keyword: "sig" },
      ],
    });
    expect((await storeWrites(page)).map((c) => c.name)).toEqual(["set", "save"]);

    expect(await page.locator(".snippet-card").count()).toBe(0);
    await page.locator("#main_search_input").pressSequentially("sig");
    await expect.poll(() => page.locator(".snippet-card-name").allTextContents()).toEqual(["Sign-off"]);
    await page.context().close();
  });

  it.each([
    ["an empty name", "", "text", "kw", null],
    ["an empty keyword", "Name", "text", "", null],
    ["an empty snippet", "Name", "", "kw", "Please enter a snippet"],
  ])("ignores a form with %s", async (_what, name, snippet, keyword, message) => {
    const page = await openPage(harness, fresh, null);
    await openAddSnippet(page);
    await fill(page, name, snippet, keyword);
    if (message) await page.getByText(message).waitFor();
    else expect(await page.locator(".form-error").count()).toBe(0);
    expect(await page.locator(".footer-label").textContent()).toBe("Add Snippet");
    // The page stays; a complete form then saves exactly one snippet.
    await fill(page, "Kept", "kept text", "kept");
    await expect.poll(() => page.locator(".footer-label").textContent()).toBe("Home");
    expect((await storeWrites(page)).map((c) => c.name)).toEqual(["set", "save"]);
    const store = await page.evaluate(() => window.__queltoMock!.store);
    expect((store.snippets as { values: unknown[] }).values).toEqual([
      { name: "Old", snippet: "old text", keyword: "old" },
      { name: "Kept", snippet: "kept text", keyword: "kept" },
    ]);
    await page.context().close();
  });

  it("goes back on Escape and keeps Enter in the snippet text as a line break", async () => {
    const page = await openPage(harness, fresh, null);
    await openAddSnippet(page);
    const area = page.locator('textarea[name="snippet"]');
    await area.click();
    await page.keyboard.type("one");
    await page.keyboard.press("Enter");
    await page.keyboard.type("two");
    expect(await area.inputValue()).toBe("one\ntwo");
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".footer-label").textContent()).toBe("Home");
    await page.context().close();
  });
});
