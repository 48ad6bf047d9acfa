// Keyboard and pointer selection of a page's list. Keys are bound on the
// window for as long as the page exists; the selected row is the one whose
// `aria-selected` is "true".
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { stepSelection } from "./state/listSelection";

export interface ListNavigationOptions {
  // Leave Tab and the down arrow to the browser (forms).
  ignoreTab?: boolean;
}

export function useListNavigation<T>(
  list: readonly T[],
  enterCb: (event: KeyboardEvent, selectedIndex: number) => void,
  escCb: (event: KeyboardEvent) => void,
  { ignoreTab = false }: ListNavigationOptions = {},
) {
  const [selectedItemIndex, setSelectedItemIndex] = useState(0);
  const latest = useRef({ list, enterCb, escCb, selectedItemIndex });
  latest.current = { list, enterCb, escCb, selectedItemIndex };

  // Before the new list is painted, so no key lands on a stale selection.
  useLayoutEffect(() => {
    if (list.length > 0) setSelectedItemIndex(0);
  }, [list]);

  // Bound when the page is rendered, so a key pressed at once is not lost.
  useLayoutEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const { list, enterCb, escCb, selectedItemIndex } = latest.current;
      const move = (step: 1 | -1) => setSelectedItemIndex(stepSelection(selectedItemIndex, list.length, step));
      if (event.key === "ArrowDown" || (event.key === "Tab" && !event.shiftKey)) {
        if (!ignoreTab) event.preventDefault();
        move(1);
      } else if (event.key === "ArrowUp" || (event.key === "Tab" && event.shiftKey)) {
        event.preventDefault();
        move(-1);
      } else if (event.key === "Enter") {
        enterCb(event, selectedItemIndex);
      } else if (event.key === "Escape") {
        event.preventDefault();
        escCb(event);
      }
    };
    const onPointerMove = (event: MouseEvent) => {
      const row = (event.target as Element | null)?.closest?.("[data-index]");
      if (!row) return;
      const index = Number(row.getAttribute("data-index"));
      if (Number.isInteger(index)) setSelectedItemIndex(index);
    };
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener("mousemove", onPointerMove);
    return () => {
      window.removeEventListener("keydown", onKeyDown);
      window.removeEventListener("mousemove", onPointerMove);
    };
  }, [ignoreTab]);

  return { selectedItemIndex, setSelectedItemIndex };
}
