// The prefix modes of the search box: "gs:" searches the web for the rest,
// unless the rest is longer than a web search takes.
import type { JSX } from "preact";
import { bridge } from "./bridge";
import { MagnifyingGlassIcon } from "./components/icons";
import { TooLongNotice } from "./components/rows";
import { webSearchTakes, webSearchTooLong } from "./textBounds";

export interface PrefixMode {
  key: string;
  panel: (query: string) => JSX.Element;
  onEnter: (query: string) => void;
}

export const prefixModes: readonly PrefixMode[] = [
  {
    key: "gs:",
    panel: (query) =>
      webSearchTakes(query) ? (
        <div class="prefix-panel">
          <MagnifyingGlassIcon size={20} />
          <span>
            Search Google for <span class="medium">{query}</span>
          </span>
        </div>
      ) : (
        <TooLongNotice sentence={webSearchTooLong} />
      ),
    onEnter: (query) => {
      if (!webSearchTakes(query)) return;
      bridge()
        .invoke("search_google", { query })
        .catch(() => undefined);
    },
  },
];
