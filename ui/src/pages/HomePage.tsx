// The launcher's main list: the built-in commands, the installed
// applications and the saved snippets, filtered by the search text and led
// by the calculator's answer when the text is a calculation, or by a notice
// when the text is longer than the calculator reads. The empty list carries
// a notice while Alt+Space could not be registered.
import type { JSX } from "preact";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { useSelectedRowInView } from "../pageHelpers";
import { bridge } from "../bridge";
import { usage } from "../usageEvents";
import { fuzzyFilter } from "../fuzzy";
import { useGlobalState } from "../state/GlobalProvider";
import { useListNavigation } from "../useListNavigation";
import type { PageProps } from "../pageProps";
import type { RouteKey } from "../state/pageStack";
import { ImageIcon, ListRow, SnippetCard, TooLongNotice } from "../components/rows";
import { ArrowRightIcon } from "../components/icons";
import { currencyNames } from "../currencyNames";
import { shortcutNotice, useShortcutProblem } from "../shortcutStatus";
import { calcTooLong, calculatorReadsWhole } from "../textBounds";
import {
  currencyCode,
  emptyCalcResult,
  formatCalcResult,
  isEmptyPart,
  parseCalcReply,
  type CalcResult,
} from "../calcResult";
import clipboardIcon from "../assets/Clipboard.svg";
import googleIcon from "../assets/Google.svg";
import fileSearchIcon from "../assets/FileSearch.svg";
import snippetsIcon from "../assets/Snippets.svg";
import stopProcessIcon from "../assets/StopProcess.svg";

type PowerAction = "restart" | "sleep" | "shutdown" | "hibernate";

export interface HomeItem {
  label: string;
  key: string;
  category?: string;
  icon?: { src: string; alt: string };
  hiddenAtFirst?: boolean;
  route?: RouteKey;
  power?: PowerAction;
  appId?: string;
  appIcon?: string;
  type?: "snippet";
  snippetName?: string;
  snippetText?: string;
}

const power = (label: string, key: PowerAction): HomeItem => ({
  label,
  key,
  category: "Quelto",
  hiddenAtFirst: true,
  power: key,
});

export const builtInCommands: readonly HomeItem[] = [
  { label: "Clipboard", key: "clipboard", route: "clipboard", category: "Quelto", icon: { src: clipboardIcon, alt: "CLIPBOARD" } },
  { label: "Search Google", key: "googleSearch", route: "googleSearch", category: "Quelto", icon: { src: googleIcon, alt: "Google Search" } },
  { label: "File Search", key: "fileSearch", route: "fileSearch", category: "Quelto", icon: { src: fileSearchIcon, alt: "File Search" } },
  { label: "Add Snippet", key: "addSnippet", route: "addSnippet", category: "Quelto", icon: { src: snippetsIcon, alt: "Add Snippet" } },
  power("Restart Computer", "restart"),
  power("Sleep Computer", "sleep"),
  power("Shut Down Computer", "shutdown"),
  power("Hibernate Computer", "hibernate"),
  { label: "App Settings", key: "queltoSettings", route: "queltoSettings", category: "Quelto", hiddenAtFirst: true },
  { label: "Stop Processes", key: "stopProcess", route: "stopProcess", category: "Quelto", icon: { src: stopProcessIcon, alt: "Stop Processes" } },
];

// Applications common on a Linux desktop, suggested on the empty Home page
// when installed. Each is known by its desktop ids (the names it is packaged
// under), never by its display name, which varies with the language.
export const suggestedApps: readonly (readonly string[])[] = [
  ["firefox-esr.desktop", "firefox.desktop", "org.mozilla.firefox.desktop"],
  ["chromium.desktop", "org.chromium.Chromium.desktop", "google-chrome.desktop"],
  ["thunderbird.desktop", "org.mozilla.Thunderbird.desktop"],
  ["libreoffice-writer.desktop", "org.libreoffice.LibreOffice.writer.desktop"],
  ["org.gnome.Nautilus.desktop", "org.kde.dolphin.desktop", "thunar.desktop", "pcmanfm.desktop"],
];

const isSuggestedApp = (appId: string) => suggestedApps.some((ids) => ids.includes(appId));

const powerEvents: Record<PowerAction, () => void> = {
  restart: usage.restart,
  sleep: usage.sleep,
  shutdown: usage.shutdown,
  hibernate: usage.hibernate,
};

interface InstalledApp {
  app_data?: { Name?: unknown; AppID?: unknown };
  icon?: unknown;
}

interface StoredSnippet {
  name?: unknown;
  snippet?: unknown;
  keyword?: unknown;
}

function appItems(reply: unknown): HomeItem[] {
  if (!Array.isArray(reply)) return [];
  return (reply as InstalledApp[]).flatMap((app) => {
    const name = app?.app_data?.Name;
    const id = app?.app_data?.AppID;
    if (typeof name !== "string" || typeof id !== "string") return [];
    return [{ label: name, key: name, appId: id, appIcon: typeof app.icon === "string" ? app.icon : "", category: "Application" }];
  });
}

function snippetItems(stored: { values?: unknown } | null): HomeItem[] {
  if (!stored || !Array.isArray(stored.values)) return [];
  return (stored.values as StoredSnippet[]).flatMap((s) =>
    typeof s?.keyword === "string" && typeof s?.name === "string" && typeof s?.snippet === "string"
      ? [{ label: s.keyword, key: s.name, snippetName: s.name, snippetText: s.snippet, type: "snippet" as const, hiddenAtFirst: true }]
      : [],
  );
}

interface ListEntry {
  item: HomeItem | null; // null: the calculator entry
  globalIndex: number;
}

export function buildHomeList(matches: readonly HomeItem[], searchQuery: string, calc: CalcResult): ListEntry[] {
  if (searchQuery === "") {
    const plain = matches.filter((item) => !item.hiddenAtFirst && item.appId === undefined);
    const apps = matches.filter((item) => item.appId !== undefined && isSuggestedApp(item.appId));
    return [...plain, ...apps].map((item, globalIndex) => ({ item, globalIndex }));
  }
  const lead: ListEntry[] = isEmptyPart(calc.finalResult) ? [] : [{ item: null, globalIndex: 0 }];
  return [...lead, ...matches.map((item, i) => ({ item, globalIndex: lead.length + i }))];
}

function CalcResultCard({ query, calc, isSelected }: { query: string; calc: CalcResult; isSelected: boolean }) {
  const inputCode = currencyCode(calc.searchedResult);
  const resultCode = currencyCode(calc.finalResult);
  return (
    <div class="calc-card" data-index={0} aria-selected={isSelected ? "true" : "false"}>
      <div class="calc-side">
        <div class="calc-big calc-query">{query}</div>
        {inputCode && currencyNames[inputCode] && <div class="calc-small">{currencyNames[inputCode]}</div>}
      </div>
      <ArrowRightIcon size={28} />
      <div class="calc-side">
        <div class="calc-big">{formatCalcResult(calc.finalResult)}</div>
        {resultCode && currencyNames[resultCode] && <div class="calc-small">{currencyNames[resultCode]}</div>}
      </div>
    </div>
  );
}

export function HomePage({ searchQuery, pushPage, clearSearchQuery }: PageProps) {
  const { dispatch, openToast } = useGlobalState();
  const shortcutProblem = useShortcutProblem();
  const [items, setItems] = useState<readonly HomeItem[]>(builtInCommands);
  const [calc, setCalc] = useState<CalcResult>(emptyCalcResult);
  // A power entry waits for a second Enter on it before it runs; the wait
  // holds only while the text and the selection stay as they were.
  const [pending, setPending] = useState<{ key: string; query: string; index: number } | null>(null);
  const latestQuery = useRef(searchQuery);
  latestQuery.current = searchQuery;

  useEffect(() => {
    dispatch({ type: "clear_footer_action" });
    const b = bridge();
    b.invoke("get_list_installed_apps")
      .then(async (reply) => {
        const apps = appItems(reply);
        const snippets = snippetItems(await b.store.get<{ values?: unknown }>("snippets").catch(() => null));
        setItems([...builtInCommands, ...apps, ...snippets]);
      })
      .catch(() => undefined);
  }, [dispatch]);

  // A text the calculator would read only a part of is not calculated: its
  // card would show the part's result as the whole's.
  const calculable = calculatorReadsWhole(searchQuery);
  useEffect(() => {
    const query = searchQuery;
    if (!calculatorReadsWhole(query)) return;
    bridge()
      .invoke("do_calc", { queryStr: query })
      .then((reply) => {
        if (latestQuery.current === query) setCalc(parseCalcReply(reply));
      })
      .catch(() => undefined);
  }, [searchQuery]);

  const matches = useMemo(() => fuzzyFilter(items, searchQuery), [items, searchQuery]);
  const shownCalc = calculable ? calc : emptyCalcResult;
  const list = useMemo(() => buildHomeList(matches, searchQuery, shownCalc), [matches, searchQuery, shownCalc]);

  const runItem = (item: HomeItem) => {
    const b = bridge();
    if (item.appId !== undefined) {
      const someId = item.appId.replace(/\\/g, "/");
      b.window
        .hide()
        .catch(() => undefined)
        .then(() => b.invoke("launch_app", { someId }))
        .catch(() => undefined);
    } else if (item.power) {
      powerEvents[item.power]();
      b.invoke("power_windows", { action: item.power }).catch(() => undefined);
    } else if (item.type === "snippet") {
      const text = item.snippetText ?? "";
      b.clipboard.writeText(text).catch(() => undefined);
      openToast({ title: "Copied to Clipboard", description: text, variant: "success" });
    } else if (item.route) {
      pushPage(item.route, item.label);
    }
  };

  const { selectedItemIndex } = useListNavigation(
    list,
    (_event, index) => {
      const entry = list[index];
      if (!entry) return;
      if (entry.item === null) {
        const text = formatCalcResult(shownCalc.finalResult);
        usage.openApp(undefined);
        openToast({ title: "Copied to Clipboard", description: text, variant: "success" });
        bridge().clipboard.writeText(text).catch(() => undefined);
        return;
      }
      const item = entry.item;
      if (item.power && confirming !== item.key) {
        setPending({ key: item.key, query: searchQuery, index });
        return;
      }
      setPending(null);
      usage.openApp(item.label);
      clearSearchQuery();
      runItem(item);
    },
    () => {
      clearSearchQuery();
      bridge().window.hide().catch(() => undefined);
    },
  );

  const confirming =
    pending && pending.query === searchQuery && pending.index === selectedItemIndex ? pending.key : null;

  const selectedIsCalc = list[selectedItemIndex]?.item === null;
  const selectedConfirming = confirming !== null && list[selectedItemIndex]?.item?.key === confirming;
  useEffect(() => {
    if (selectedIsCalc) dispatch({ type: "set_footer_action", payload: { footerAction: { actionLabel: "Copy to Clipboard" } } });
    else if (selectedConfirming) dispatch({ type: "set_footer_action", payload: { footerAction: { actionLabel: "Confirm" } } });
    else dispatch({ type: "clear_footer_action" });
  }, [selectedIsCalc, selectedConfirming, dispatch]);

  const container = useSelectedRowInView<HTMLDivElement>([selectedItemIndex, list], "instant");

  const row = ({ item, globalIndex }: ListEntry): JSX.Element | null => {
    const isSelected = globalIndex === selectedItemIndex;
    if (item === null) {
      return isEmptyPart(shownCalc.searchedResult) ? null : (
        <CalcResultCard key="calc" query={searchQuery} calc={shownCalc} isSelected={isSelected} />
      );
    }
    if (item.type === "snippet") {
      return (
        <SnippetCard
          key={`snippet:${globalIndex}`}
          itemIndex={globalIndex}
          isSelected={isSelected}
          name={item.snippetName ?? item.key}
          keyword={item.label}
          snippet={item.snippetText ?? ""}
        />
      );
    }
    const icon =
      item.appId !== undefined ? (
        <ImageIcon iconSrc={item.appIcon ?? ""} altText={item.appId} />
      ) : item.icon ? (
        <ImageIcon iconSrc={item.icon.src} altText={item.icon.alt} isSrcRaw />
      ) : (
        <span class="image-icon placeholder" />
      );
    const name = confirming === item.key ? `${item.label}: press Enter again to confirm` : item.label;
    return (
      <ListRow
        key={`${item.key}:${globalIndex}`}
        itemIndex={globalIndex}
        isSelected={isSelected}
        name={name}
        itemIcon={icon}
        itemCategory={item.category}
        onClick={() =>
          item.power && confirming !== item.key
            ? setPending({ key: item.key, query: searchQuery, index: globalIndex })
            : runItem(item)
        }
      />
    );
  };

  if (searchQuery === "") {
    const plain = list.filter((entry) => entry.item?.appId === undefined);
    const apps = list.filter((entry) => entry.item?.appId !== undefined);
    const anyApp = items.some((item) => item.appId !== undefined);
    return (
      <div ref={container} class="home">
        {shortcutProblem !== null && (
          <p class="notice shortcut-notice" role="status">
            {shortcutNotice(shortcutProblem)}
          </p>
        )}
        <h2 class="list-heading">Suggested</h2>
        {plain.map(row)}
        {anyApp && (
          <>
            <h2 class="list-heading">Installed Apps</h2>
            {apps.map(row)}
          </>
        )}
      </div>
    );
  }
  return (
    <div ref={container} class="home">
      {!calculable && <TooLongNotice sentence={calcTooLong} calc />}
      {list.map(row)}
    </div>
  );
}
