// Small behaviours several pages share.
import { useLayoutEffect, useRef } from "preact/hooks";
import type { PageProps } from "./pageProps";

// Escape on a page pushed from Home: empty the search box, then go back.
export function clearAndGoBack({ clearSearchQuery, goBack }: Pick<PageProps, "clearSearchQuery" | "goBack">) {
  return () => {
    clearSearchQuery();
    goBack();
  };
}

// Keeps the selected row of the returned container in view, scrolling to
// the nearest edge whenever the selection or the list changes.
export function useSelectedRowInView<T extends HTMLElement>(deps: unknown[], behavior: ScrollBehavior = "auto") {
  const container = useRef<T>(null);
  useLayoutEffect(() => {
    container.current?.querySelector('[aria-selected="true"]')?.scrollIntoView?.({ block: "nearest", behavior });
  }, deps);
  return container;
}
