// The clipboard history: filtered by the search text (a text too long to
// filter by is said to be), Enter makes the chosen item the clipboard
// content again and hides the window.
import { useEffect, useMemo, useState } from "preact/hooks";
import { clearAndGoBack, useSelectedRowInView } from "../pageHelpers";
import { bridge } from "../bridge";
import { usage } from "../usageEvents";
import { fuzzyFilter } from "../fuzzy";
import { useGlobalState } from "../state/GlobalProvider";
import { useListNavigation } from "../useListNavigation";
import type { PageProps } from "../pageProps";
import { ListRow, TooLongNotice } from "../components/rows";
import { ClipboardIcon, ExclamationTriangleIcon } from "../components/icons";
import { clipboardEntries, lastCopiedText, type ClipboardEntry } from "../clipboardHistory";
import { clipboardFilterTakes, clipboardFilterTooLong } from "../textBounds";

export function ClipboardPage({ searchQuery, goBack, clearSearchQuery }: PageProps) {
  const { dispatch } = useGlobalState();
  const [entries, setEntries] = useState<readonly ClipboardEntry[]>([]);

  useEffect(() => {
    usage.initClipboard();
    dispatch({ type: "set_footer_action", payload: { footerAction: { actionLabel: "Copy to Clipboard" } } });
    dispatch({ type: "set_loading", payload: { isLoading: true } });
    bridge()
      .invoke("get_clipboard_data")
      .then((reply) => {
        setEntries(clipboardEntries(reply));
        dispatch({ type: "set_loading", payload: { isLoading: false } });
      })
      .catch(() => undefined);
    return () => dispatch({ type: "set_loading", payload: { isLoading: false } });
  }, [dispatch]);

  const takesText = clipboardFilterTakes(searchQuery);
  const list = useMemo(() => (takesText ? fuzzyFilter(entries, searchQuery) : []), [entries, searchQuery, takesText]);
  const { selectedItemIndex } = useListNavigation(
    list,
    (_event, index) => {
      const entry = list[index];
      if (!entry) return;
      usage.selectClipboardItem();
      const b = bridge();
      b.invoke("select_clipboard_item", { clipboardItemIndex: entry.historyIndex })
        .then(() => b.window.hide())
        .catch(() => undefined);
    },
    clearAndGoBack({ clearSearchQuery, goBack }),
  );

  const container = useSelectedRowInView<HTMLDivElement>([selectedItemIndex], "smooth");

  if (entries.length === 0) {
    return (
      <div class="clipboard-empty">
        <div class="clipboard-empty-head">
          <ClipboardIcon size={28} />
          <div>
            <h2>No clipboard items</h2>
            <p>Copy stuff to see things around here</p>
          </div>
        </div>
        <div class="notice">
          <ExclamationTriangleIcon size={20} />
          <p>
            Quelto keeps the text copied while it runs: text copied before it started, and images or files, are not
            listed here.
          </p>
        </div>
      </div>
    );
  }

  if (!takesText) return <TooLongNotice sentence={clipboardFilterTooLong} />;
  const chosen = list[selectedItemIndex];
  return (
    <div class="split">
      <div ref={container} class="split-list">
        {list.map((entry, index) => (
          <ListRow key={entry.historyIndex} itemIndex={index} isSelected={index === selectedItemIndex} name={entry.label} />
        ))}
      </div>
      {chosen && (
        <div class="split-details">
          <pre class="details-text">{chosen.text}</pre>
          <div class="details-info">
            <h3>Information</h3>
            <p class="details-time">{lastCopiedText(chosen.timestamp)}</p>
          </div>
        </div>
      )}
    </div>
  );
}
