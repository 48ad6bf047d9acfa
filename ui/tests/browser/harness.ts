// Serves the built page on loopback and opens it in headless Chromium with
// the mock bridge in place of the program.
import { createServer, type Server } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import type { AddressInfo } from "node:net";
import { chromium, type Browser, type Page } from "playwright-core";
import type { MockCall, MockConfig } from "../../src/mockBridge";

const DIST = resolve(process.env.QUELTO_PAGE_DIST ?? fileURLToPath(new URL("../../dist", import.meta.url)));
const CHROMIUM = process.env.QUELTO_CHROMIUM ?? "/usr/bin/chromium";

const TYPES: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".woff2": "font/woff2",
};

export interface Harness {
  browser: Browser;
  url: string;
  close(): Promise<void>;
}

export async function startHarness(): Promise<Harness> {
  const server: Server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname));
    const file = join(DIST, path === "/" ? "index.html" : path);
    try {
      if (!file.startsWith(DIST)) throw new Error("outside");
      const body = await readFile(file);
      response.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    browser,
    url: `http://127.0.0.1:${port}/`,
    async close() {
      await browser.close();
      await new Promise((done) => server.close(done));
    },
  };
}

export interface OpenOptions {
  // Install the fake clock before the page starts.
  clock?: boolean;
}

// `config` runs in the page before its script, so it may hold functions; it
// gets `arg` (plain data) as its one parameter.
export async function openPage<A>(
  harness: Harness,
  config: (arg: A) => MockConfig,
  arg: A,
  options: OpenOptions = {},
): Promise<Page> {
  const context = await harness.browser.newContext({ viewport: { width: 645, height: 480 } });
  const page = await context.newPage();
  if (options.clock) {
    // Time moves only when the test moves it.
    const start = new Date("2026-01-05T10:00:00Z").getTime();
    await page.clock.install({ time: start });
    await page.clock.pauseAt(start + 1000);
  }
  await page.addInitScript(
    ({ source, arg }) => {
      (window as unknown as { __queltoMockConfig: unknown }).__queltoMockConfig = new Function(`return (${source})`)()(arg);
    },
    { source: config.toString(), arg },
  );
  page.on("pageerror", (error) => console.error("page error:", error.message));
  await page.goto(harness.url);
  await page.locator("#main_search_input, .welcome").first().waitFor();
  // Under the fake clock the page's effects wait for animation frames.
  if (options.clock) await page.clock.runFor(200);
  return page;
}

export function mockLog(page: Page): Promise<MockCall[]> {
  return page.evaluate(() => window.__queltoMock!.log);
}

export async function commandCalls(page: Page, name: string): Promise<unknown[]> {
  return (await mockLog(page)).filter((c) => c.kind === "command" && c.name === name).map((c) => c.args);
}

// The usage events the page handed to the network, in order.
export async function sentEvents(page: Page): Promise<{ event: string; properties: Record<string, unknown> }[]> {
  return (await mockLog(page))
    .filter((c) => c.kind === "http" && String((c.args as { url: string }).url).endsWith("/track"))
    .map((c) => JSON.parse((c.args as { body: string }).body));
}

export const selected = (page: Page) => page.locator('[aria-selected="true"]');

export function logIndex(log: MockCall[], match: (call: MockCall) => boolean): number {
  return log.findIndex(match);
}

export const isTrack = (event: string) => (call: MockCall) =>
  call.kind === "http" && JSON.parse(String((call.args as { body?: string }).body ?? "{}")).event === event;
