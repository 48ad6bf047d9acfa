// Saves a text snippet under a name and the keyword the Home list finds it
// by.
import { useEffect, useState } from "preact/hooks";
import { clearAndGoBack } from "../pageHelpers";
import { MAX_STORED_VALUE_BYTES, bridge } from "../bridge";
import { useGlobalState } from "../state/GlobalProvider";
import { useListNavigation } from "../useListNavigation";
import type { PageProps } from "../pageProps";

const NO_ROWS: readonly never[] = [];

// The three fields of a snippet, written out as JSON at six bytes a
// character at most ("\u0001"), fit together in one stored value.
export const MAX_SNIPPET_FIELD = Math.floor(MAX_STORED_VALUE_BYTES / 3 / 6);

export function AddSnippetPage({ goBack, clearSearchQuery }: PageProps) {
  const { dispatch } = useGlobalState();
  const [name, setName] = useState("");
  const [snippet, setSnippet] = useState("");
  const [keyword, setKeyword] = useState("");
  const [snippetMissing, setSnippetMissing] = useState(false);

  useEffect(() => {
    dispatch({ type: "set_footer_action", payload: { footerAction: { actionLabel: "Save Snippet" } } });
  }, [dispatch]);

  useListNavigation(
    NO_ROWS,
    () => undefined,
    clearAndGoBack({ clearSearchQuery, goBack }),
    { ignoreTab: true },
  );

  const submit = async (event: Event) => {
    event.preventDefault();
    if (snippet === "") {
      setSnippetMissing(true);
      return;
    }
    if (name === "" || keyword === "") return;
    try {
      const store = bridge().store;
      const stored = await store.get<{ values?: unknown }>("snippets");
      const values = Array.isArray(stored?.values) ? stored.values : [];
      await store.set("snippets", { values: [...values, { name, snippet, keyword }] });
      await store.save();
      goBack();
    } catch {
      // the page stays open with what was typed
    }
  };

  return (
    <form class="snippet-form" noValidate onSubmit={submit}>
      <label class="field">
        <span>Name</span>
        <input class="quelto_input" name="name" placeholder="Enter Snippet name" value={name} maxLength={MAX_SNIPPET_FIELD}
          onInput={(e) => setName((e.currentTarget as HTMLInputElement).value)} />
        <small>This will help you identify the snippet</small>
      </label>
      <label class="field">
        <span>Snippet</span>
        <textarea class="quelto_input half" name="snippet" rows={5} required placeholder="Enter your snippet here..."
          value={snippet} maxLength={MAX_SNIPPET_FIELD}
          onInput={(e) => {
            setSnippet((e.currentTarget as HTMLTextAreaElement).value);
            setSnippetMissing(false);
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") e.stopPropagation();
          }} />
        {snippetMissing && <small class="form-error">Please enter a snippet</small>}
      </label>
      <label class="field">
        <span>Keyword</span>
        <input class="quelto_input" name="keyword" value={keyword} maxLength={MAX_SNIPPET_FIELD}
          onInput={(e) => setKeyword((e.currentTarget as HTMLInputElement).value)} />
        <small>this will help you search for the snippet</small>
      </label>
      <button type="submit" hidden>
        Continue
      </button>
    </form>
  );
}
