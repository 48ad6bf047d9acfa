import { describe, expect, it } from "vitest";
import { AnalyticsClient } from "../../src/analytics";
import { createMockBridge, type MockConfig } from "../../src/mockBridge";

class MemoryStorage {
  items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
}

function client(config: MockConfig, storage = new MemoryStorage()) {
  const { bridge, control } = createMockBridge({ http: () => ({ status: 200, body: "" }), ...config });
  const analytics = new AnalyticsClient(bridge, storage as unknown as Storage);
  const sent = () =>
    control.log
      .filter((c) => c.kind === "http")
      .map((c) => {
        const request = c.args as { url: string; body: string };
        return { url: request.url, body: JSON.parse(request.body) };
      });
  return { analytics, sent, control, storage };
}

const withAddress: MockConfig = { settings: { analyticsAddress: "http://127.0.0.1:9/events/", analyticsToken: "abc" } };

describe("analytics client", () => {
  it("sends nothing at all when no analytics address is set", async () => {
    const { analytics, sent } = client({});
    analytics.track("Early");
    await analytics.setup();
    analytics.identify("a@b.c");
    analytics.track("Open App", { app: "Clipboard" });
    expect(sent()).toEqual([]);
  });

  it("sends the page view, then each event with its properties, token and ids", async () => {
    const { analytics, sent } = client(withAddress);
    await analytics.setup();
    analytics.identify("a@b.c");
    analytics.track("Open App", { app: "Clipboard" });
    const [pageView, identify, openApp] = sent();
    expect(pageView.url).toBe("http://127.0.0.1:9/events/track");
    expect(pageView.body.event).toBe("Page View");
    expect(identify.url).toBe("http://127.0.0.1:9/events/identify");
    expect(identify.body).toMatchObject({ token: "abc", user_id: "a@b.c" });
    expect(openApp.body).toMatchObject({
      token: "abc",
      event: "Open App",
      properties: { app: "Clipboard", user_id: "a@b.c", distinct_id: identify.body.distinct_id },
    });
  });

  it("hands an event to the network before returning, so it goes before the action", async () => {
    const { analytics, control } = client(withAddress);
    await analytics.setup();
    const before = control.log.length;
    analytics.track("Stop Process", { app: "Stop Process" });
    expect(control.log.length).toBe(before + 1);
  });

  it("keeps events tracked before set-up and sends them in order after it", async () => {
    const { analytics, sent } = client(withAddress);
    analytics.track("First");
    analytics.track("Second");
    expect(sent()).toEqual([]);
    await analytics.setup();
    expect(sent().map((s) => s.body.event)).toEqual(["First", "Second", "Page View"]);
  });

  it("never fails the caller when the network fails", async () => {
    const { bridge } = createMockBridge(withAddress);
    const analytics = new AnalyticsClient(bridge, null);
    await analytics.setup();
    expect(() => analytics.track("Open App", { app: "x" })).not.toThrow();
  });

  it("keeps its id across starts in the given storage", async () => {
    const storage = new MemoryStorage();
    const first = client(withAddress, storage);
    await first.analytics.setup();
    const second = client(withAddress, storage);
    await second.analytics.setup();
    expect(second.sent()[0].body.properties.distinct_id).toBe(first.sent()[0].body.properties.distinct_id);
  });
});
