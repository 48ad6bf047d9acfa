import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastScheduler, type ToastContent } from "../../src/state/toastScheduler";

describe("toast timing", () => {
  let events: string[];
  let scheduler: ToastScheduler;
  const toast = (title: string): ToastContent => ({ title, description: "", variant: "success" });

  beforeEach(() => {
    vi.useFakeTimers();
    events = [];
    scheduler = new ToastScheduler({ open: (t) => events.push(`open ${t.title}`), close: () => events.push("close") });
  });
  afterEach(() => vi.useRealTimers());

  it("opens 100 ms after the call and closes 5000 ms later", () => {
    scheduler.openToast(toast("A"));
    expect(events).toEqual(["close"]);
    vi.advanceTimersByTime(99);
    expect(events).toEqual(["close"]);
    vi.advanceTimersByTime(1);
    expect(events).toEqual(["close", "open A"]);
    vi.advanceTimersByTime(4999);
    expect(events).toEqual(["close", "open A"]);
    vi.advanceTimersByTime(1);
    expect(events).toEqual(["close", "open A", "close"]);
  });

  it("shows only the second of two toasts asked for within 100 ms", () => {
    scheduler.openToast(toast("A"));
    vi.advanceTimersByTime(50);
    scheduler.openToast(toast("B"));
    vi.advanceTimersByTime(10_000);
    expect(events.filter((e) => e.startsWith("open"))).toEqual(["open B"]);
  });

  it("restarts the duration for a new toast over an open one", () => {
    scheduler.openToast(toast("A"));
    vi.advanceTimersByTime(4000);
    scheduler.openToast(toast("B"));
    vi.advanceTimersByTime(1100);
    expect(events.at(-1)).toBe("open B");
    vi.advanceTimersByTime(3999);
    expect(events.at(-1)).toBe("open B");
    vi.advanceTimersByTime(1);
    expect(events.at(-1)).toBe("close");
  });

  it("dismissing closes at once and cancels the pending closing", () => {
    scheduler.openToast(toast("A"));
    vi.advanceTimersByTime(100);
    scheduler.dismiss();
    vi.advanceTimersByTime(10_000);
    expect(events).toEqual(["close", "open A", "close"]);
  });
});
