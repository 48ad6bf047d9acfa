// What Alt+Space does depends on what the user saw when pressing it. Under a
// window manager the key's grab takes the focus from the window just before
// the shortcut arrives, and the page hides the window on that focus loss, so
// the window's state when the page handles the shortcut does not tell. The
// program judges it from the order of the X events instead and sends it
// with the shortcut (`shown`); the window's state now counts only where the
// program cannot tell.
export type ShortcutAction = "hide" | "show" | "none";

export function actionAtShortcut(shown: boolean | undefined, visibleNow: boolean): ShortcutAction {
  if (shown ?? visibleNow) return visibleNow ? "hide" : "none";
  return "show";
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
