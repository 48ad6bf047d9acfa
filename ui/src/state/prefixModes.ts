// Prefixes of the search text that replace the page by a panel of their own.
export interface PrefixModeEntry {
  key: string;
}

export function activePrefixMode<T extends PrefixModeEntry>(modes: readonly T[], text: string): T | null {
  return modes.find((mode) => text.startsWith(mode.key)) ?? null;
}

// The text after the first occurrence of the mode's key.
export function textAfterPrefix(key: string, text: string): string {
  const at = text.indexOf(key);
  return at < 0 ? text : text.slice(at + key.length);
}
