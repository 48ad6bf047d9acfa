// The stack of pages: the top entry is the page shown, the bottom one is
// always Home.

export type RouteKey =
  | "home"
  | "clipboard"
  | "fileSearch"
  | "googleSearch"
  | "addSnippet"
  | "queltoSettings"
  | "stopProcess";

export interface PageEntry {
  key: RouteKey;
  label: string;
}

export const initialPageStack: readonly PageEntry[] = [{ key: "home", label: "Home" }];

export function pushEntry(stack: readonly PageEntry[], key: RouteKey, label: string): PageEntry[] {
  return [...stack, { key, label }];
}

export function popEntry(stack: readonly PageEntry[]): readonly PageEntry[] {
  return stack.length > 1 ? stack.slice(0, -1) : stack;
}

export function topEntry(stack: readonly PageEntry[]): PageEntry {
  return stack[stack.length - 1];
}
