// File search as the user types: 500 ms after the last change, for texts of
// more than two characters or holding a Chinese character, and no longer
// than a path (a longer one is said to be too long); Enter opens the chosen
// file.
import { useEffect, useState } from "preact/hooks";
import { clearAndGoBack, useSelectedRowInView } from "../pageHelpers";
import { bridge, refusalText } from "../bridge";
import { usage } from "../usageEvents";
import { useGlobalState } from "../state/GlobalProvider";
import { useListNavigation } from "../useListNavigation";
import { useDebouncedLatest } from "../useLatestRequest";
import type { PageProps } from "../pageProps";
import { ListRow, TooLongNotice } from "../components/rows";
import { DocumentIcon } from "../components/icons";
import { fileSearchTakes, fileSearchTooLong } from "../textBounds";

export const FILE_SEARCH_DELAY_MS = 500;

// Chinese names are mostly words of two characters, which the index finds by
// the word, its pinyin and its initials: a keyword holding a Chinese
// character is searched from its first character. Other keywords need more
// than two.
export function isSearchable(text: string): boolean {
  return text.length > 2 || /\p{Script=Han}/u.test(text);
}

interface FileRow {
  fileName: string;
  filePath: string;
}

function fileRows(reply: unknown): FileRow[] {
  const views = (reply as { file_view?: unknown } | null)?.file_view;
  if (!Array.isArray(views)) return [];
  return views.flatMap((view: { name?: unknown; abs_path?: unknown }) =>
    typeof view?.name === "string" && typeof view?.abs_path === "string"
      ? [{ fileName: view.name, filePath: view.abs_path }]
      : [],
  );
}

export function FileSearchPage({ searchQuery, goBack, clearSearchQuery }: PageProps) {
  const { state, dispatch, openToast } = useGlobalState();
  const [found, setRows] = useState<readonly FileRow[]>([]);
  const takesText = fileSearchTakes(searchQuery);
  // Rows found for an earlier keyword are neither shown nor chosen under a
  // keyword too long to search for.
  const rows = takesText ? found : [];

  useEffect(() => {
    usage.initFileSearch();
    dispatch({ type: "clear_footer_action" });
    return () => dispatch({ type: "set_loading", payload: { isLoading: false } });
  }, [dispatch]);

  useDebouncedLatest(
    searchQuery,
    FILE_SEARCH_DELAY_MS,
    () => undefined,
    (text) => {
      if (!isSearchable(text) || !fileSearchTakes(text)) {
        // Rows found for an earlier keyword never stand under this one.
        setRows([]);
        dispatch({ type: "clear_footer_action" });
        dispatch({ type: "set_loading", payload: { isLoading: false } });
        return null;
      }
      dispatch({ type: "set_loading", payload: { isLoading: true } });
      dispatch({ type: "clear_footer_action" });
      return bridge().invoke("search", { kw: text });
    },
    (reply) => {
      setRows(fileRows(reply));
      dispatch({ type: "set_footer_action", payload: { footerAction: { actionLabel: "Open this file" } } });
      dispatch({ type: "set_loading", payload: { isLoading: false } });
    },
  );

  const { selectedItemIndex } = useListNavigation(
    rows,
    (_event, index) => {
      const row = rows[index];
      if (!row) return;
      usage.openFileSearched();
      bridge()
        .invoke("open_file_with_powershell", { filePathToOpen: row.filePath })
        .catch((refusal: unknown) =>
          openToast({ title: "Cannot open this file", description: refusalText(refusal), variant: "success" }),
        );
    },
    clearAndGoBack({ clearSearchQuery, goBack }),
  );

  const container = useSelectedRowInView<HTMLDivElement>([selectedItemIndex]);

  if (!takesText) return <TooLongNotice sentence={fileSearchTooLong} />;
  if (!state.isLoading && rows.length === 0) return <p class="empty-note">No files found</p>;
  return (
    <div ref={container}>
      {rows.map((row, index) => (
        <ListRow
          key={`${index}:${row.filePath}`}
          itemIndex={index}
          isSelected={index === selectedItemIndex}
          name={row.fileName}
          itemIcon={<DocumentIcon size={24} />}
          itemCategory={row.filePath}
          wideName
        />
      ))}
    </div>
  );
}
