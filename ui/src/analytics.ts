// The product-analytics client: sends usage events to the analytics address
// of the settings, and nothing at all when the deployment sets none. Sending
// never waits and never fails the caller: an event is handed to the bridge
// before the action it reports runs, and a lost event is only lost.
import type { Bridge } from "./bridge";

export type EventProperties = Record<string, string | number | boolean>;

const STATE_KEY = "quelto_analytics";

interface Target {
  address: string;
  token: string;
}

interface Pending {
  path: string;
  body: Record<string, unknown>;
}

export class AnalyticsClient {
  private target: Target | null = null;
  private ready = false;
  private queue: Pending[] = [];
  private distinctId: string;
  private userId: string | null = null;

  constructor(
    private readonly bridge: Bridge,
    private readonly storage: Storage | null,
  ) {
    this.distinctId = this.loadDistinctId();
  }

  // Reads the settings once; events tracked before the answer wait for it.
  async setup(): Promise<void> {
    try {
      const settings = await this.bridge.app.settings();
      if (settings.analyticsAddress) {
        this.target = {
          address: settings.analyticsAddress.replace(/\/+$/, ""),
          token: settings.analyticsToken ?? "",
        };
      }
    } catch {
      this.target = null;
    }
    this.ready = true;
    const queued = this.queue;
    this.queue = [];
    for (const item of queued) this.send(item);
    this.track("Page View", { url: typeof location === "undefined" ? "" : location.pathname });
  }

  identify(email: string): void {
    this.userId = email;
    this.enqueue({ path: "/identify", body: { distinct_id: this.distinctId, user_id: email } });
  }

  track(event: string, properties: EventProperties = {}): void {
    console.debug("[usage]", event, properties);
    this.enqueue({
      path: "/track",
      body: {
        event,
        properties: {
          ...properties,
          distinct_id: this.distinctId,
          ...(this.userId === null ? {} : { user_id: this.userId }),
          time: Date.now(),
        },
      },
    });
  }

  private enqueue(item: Pending): void {
    if (!this.ready) this.queue.push(item);
    else this.send(item);
  }

  private send(item: Pending): void {
    if (!this.target) return;
    const body = JSON.stringify({ token: this.target.token, ...item.body });
    this.bridge.http
      .request({
        url: this.target.address + item.path,
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body,
      })
      .catch(() => undefined);
  }

  private loadDistinctId(): string {
    try {
      const saved = this.storage?.getItem(STATE_KEY);
      const parsed = saved ? (JSON.parse(saved) as { distinctId?: unknown }) : null;
      if (parsed && typeof parsed.distinctId === "string") return parsed.distinctId;
    } catch {
      // a damaged record is replaced below
    }
    const id =
      typeof crypto !== "undefined" && typeof crypto.randomUUID === "function"
        ? crypto.randomUUID()
        : `${Date.now().toString(16)}-${Math.random().toString(16).slice(2)}`;
    try {
      this.storage?.setItem(STATE_KEY, JSON.stringify({ distinctId: id }));
    } catch {
      // without storage the id lives as long as the page
    }
    return id;
  }
}

let client: AnalyticsClient | null = null;

export function setAnalytics(next: AnalyticsClient | null): void {
  client = next;
}

export function track(event: string, properties?: EventProperties): void {
  client?.track(event, properties);
}

export function identify(email: string): void {
  client?.identify(email);
}
