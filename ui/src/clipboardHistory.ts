// The clipboard history as the Clipboard page lists it.

export interface ClipboardEntry {
  label: string;
  text: string;
  timestamp: number; // 100-nanosecond intervals since 1601-01-01 UTC
  historyIndex: number;
}

// Seconds from 1601-01-01 to 1970-01-01.
const EPOCH_GAP_SECONDS = 11_644_473_600;

export function clipboardEntries(reply: unknown): ClipboardEntry[] {
  const data = (reply as { data?: unknown } | null)?.data;
  if (!Array.isArray(data)) return [];
  return data.map((item: { content?: unknown; timestamp?: unknown }, historyIndex) => {
    const text = typeof item?.content === "string" ? item.content : "";
    return { label: text, text, timestamp: Number(item?.timestamp ?? 0), historyIndex };
  });
}

export function lastCopiedText(timestamp: number): string {
  const seconds = timestamp / 10_000_000 - EPOCH_GAP_SECONDS;
  const date = new Date(Math.round(seconds) * 1000);
  return Number.isNaN(date.getTime()) ? "Last Copied " : `Last Copied ${date.toUTCString()}`;
}
