// Whether the system-wide Alt+Space could be registered. Without it (another
// program, often the window manager, holds the key) the user has no key to
// bring a hidden window back, so the screens that advertise the shortcut say
// instead why it is missing and what does bring the window back.
import { useEffect, useState } from "preact/hooks";

export const SHORTCUT = "Alt+Space";

let problem: string | null = null;
const listeners = new Set<(problem: string | null) => void>();

// The program's error text, or a plain one when the failure carries none.
export function shortcutProblemText(error: unknown): string {
  const text = typeof error === "string" ? error : error instanceof Error ? error.message : "";
  return text.trim() !== "" ? text.trim() : `the shortcut ${SHORTCUT} cannot be registered`;
}

export function noteShortcutProblem(error: unknown): void {
  problem = shortcutProblemText(error);
  for (const listener of listeners) listener(problem);
}

// The sentence a screen shows in place of the shortcut.
export function shortcutNotice(reason: string): string {
  return `${reason.charAt(0).toUpperCase()}${reason.slice(1)}. Start Quelto again to bring this window back.`;
}

export function useShortcutProblem(): string | null {
  const [current, setCurrent] = useState(problem);
  useEffect(() => {
    listeners.add(setCurrent);
    setCurrent(problem); // a failure noted before this screen listened
    return () => void listeners.delete(setCurrent);
  }, []);
  return current;
}
