// What Alt+Space does depends on what the user saw when pressing it. Under a
// window manager the key grab of the shortcut takes the focus from the
// window a few milliseconds before the shortcut itself arrives, and the page
// hides the window on that focus loss; by the time the shortcut is handled
// the window is already hidden. A hide by focus loss just before the
// shortcut therefore counts as "was visible", and the shortcut leaves the
// window hidden instead of showing it again.

// Longer than the grab's focus loss ever trails the key (a few ms), shorter
// than a person clicking elsewhere and then reaching for the shortcut.
export const GRAB_FOCUS_LOSS_MS = 400;

let hiddenByFocusLossAt: number | null = null;

export function noteHiddenByFocusLoss(now: number = performance.now()): void {
  hiddenByFocusLossAt = now;
}

// Whether the window counts as visible for the shortcut pressed at `now`.
// Each note is used by one shortcut at most.
export function visibleAtShortcut(visibleNow: boolean, now: number = performance.now()): boolean {
  const justHidden = hiddenByFocusLossAt !== null && now - hiddenByFocusLossAt <= GRAB_FOCUS_LOSS_MS;
  hiddenByFocusLossAt = null;
  return visibleNow || justHidden;
}

// The program keeps its window hidden until the page has drawn the screen
// the user is to meet (Home, or the welcome screen at the first start), so
// that the window never appears empty or with a screen about to be replaced.
// The program listens for this event on the page's window.
export const FIRST_SCREEN_EVENT = "quelto-first-screen";

let firstScreenAnnounced = false;

export function announceFirstScreen(): void {
  if (firstScreenAnnounced) return;
  firstScreenAnnounced = true;
  window.dispatchEvent(new Event(FIRST_SCREEN_EVENT));
}
