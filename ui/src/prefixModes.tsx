// The prefix modes of the search box: "gs:" searches the web for the rest.
import type { JSX } from "preact";
import { bridge } from "./bridge";
import { MagnifyingGlassIcon } from "./components/icons";

export interface PrefixMode {
  key: string;
  panel: (query: string) => JSX.Element;
  onEnter: (query: string) => void;
}

export const prefixModes: readonly PrefixMode[] = [
  {
    key: "gs:",
    panel: (query) => (
      <div class="prefix-panel">
        <MagnifyingGlassIcon size={20} />
        <span>
          Search Google for <span class="medium">{query}</span>
        </span>
      </div>
    ),
    onEnter: (query) => {
      bridge()
        .invoke("search_google", { query })
        .catch(() => undefined);
    },
  },
];
