// Web-search suggestions for the typed text, 1000 ms after the last change,
// for a text no longer than a web search takes (a longer one is said to be
// too long); Enter searches the web for the chosen one.
import { useEffect, useState } from "preact/hooks";
import { clearAndGoBack } from "../pageHelpers";
import { bridge } from "../bridge";
import { usage } from "../usageEvents";
import { useGlobalState } from "../state/GlobalProvider";
import { useListNavigation } from "../useListNavigation";
import { useDebouncedLatest } from "../useLatestRequest";
import type { PageProps } from "../pageProps";
import { ListRow, TooLongNotice } from "../components/rows";
import { MagnifyingGlassIcon } from "../components/icons";
import { webSearchTakes, webSearchTooLong } from "../textBounds";

export const SUGGESTION_DELAY_MS = 1000;

async function fetchSuggestions(text: string): Promise<string[]> {
  const b = bridge();
  const { suggestionServiceUrl } = await b.app.settings();
  if (!suggestionServiceUrl) throw new Error("no suggestion service");
  const url =
    suggestionServiceUrl.replace(/\/+$/, "") +
    "/complete/search?hl=en-us&output=chrome&client=chrome&q=" +
    encodeURIComponent(text);
  const response = await b.http.request({ url, method: "GET", headers: { "Content-Type": "application/json" } });
  const parsed: unknown = JSON.parse(response.body);
  const list = Array.isArray(parsed) ? parsed[1] : undefined;
  if (!Array.isArray(list)) throw new Error("not a suggestion list");
  return list.filter((s): s is string => typeof s === "string");
}

export function WebSuggestionPage({ searchQuery, goBack, clearSearchQuery }: PageProps) {
  const { dispatch } = useGlobalState();
  const [suggested, setRows] = useState<readonly string[]>([]);
  const takesText = webSearchTakes(searchQuery);
  // Suggestions for an earlier text are neither shown nor chosen under a
  // text too long to search for.
  const rows = takesText ? suggested : [];
  const setLoading = (isLoading: boolean) => dispatch({ type: "set_loading", payload: { isLoading } });

  useEffect(() => () => dispatch({ type: "set_loading", payload: { isLoading: false } }), [dispatch]);

  useDebouncedLatest(
    searchQuery,
    SUGGESTION_DELAY_MS,
    () => setLoading(true),
    (text) => {
      if (text.length <= 2 || !webSearchTakes(text)) {
        setLoading(false);
        return null;
      }
      return fetchSuggestions(text);
    },
    (suggestions) => {
      setRows(suggestions);
      setLoading(false);
    },
  );

  const { selectedItemIndex } = useListNavigation(
    rows,
    (_event, index) => {
      const query = rows[index];
      if (query === undefined) return;
      usage.googleSearched();
      bridge()
        .invoke("search_google", { query })
        .catch(() => undefined);
    },
    clearAndGoBack({ clearSearchQuery, goBack }),
  );

  if (!takesText) return <TooLongNotice sentence={webSearchTooLong} />;
  return (
    <div>
      {rows.map((text, index) => (
        <ListRow
          key={`${index}:${text}`}
          itemIndex={index}
          isSelected={index === selectedItemIndex}
          name={text}
          itemIcon={<MagnifyingGlassIcon size={24} />}
        />
      ))}
    </div>
  );
}
