// The frame every page lives in: the search box on top, the page area and
// the footer, the stack of pages, the prefix modes, the welcome screen and
// the window's behaviour.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { bridge } from "./bridge";
import { identify } from "./analytics";
import { useGlobalState } from "./state/GlobalProvider";
import { initialPageStack, popEntry, pushEntry, topEntry, type PageEntry, type RouteKey } from "./state/pageStack";
import { activePrefixMode, textAfterPrefix } from "./state/prefixModes";
import { prefixModes } from "./prefixModes";
import { pageRoutes } from "./routes";
import { BackButton, FooterBar, LoadingBar, SearchInput, Toast } from "./components/frameParts";
import { WelcomeScreen } from "./pages/WelcomeScreen";
import { updateNow, useUpdateCheck } from "./useUpdates";
import { announceFirstScreen } from "./windowToggle";
import { searchBoxTooLong } from "./textBounds";

const ONBOARDING_KEY = "onboarding_quelto";

interface Onboarding {
  isFirstTime: boolean;
}

// Reads the stored user and the first-start flag; true when the welcome
// screen is to be shown.
async function readStartState(): Promise<boolean> {
  const store = bridge().store;
  const user = await store.get<{ userEmail?: string }>("user");
  if (user && typeof user.userEmail === "string") identify(user.userEmail);
  const onboarding = await store.get<Onboarding>(ONBOARDING_KEY);
  if (onboarding === null) {
    await store.set(ONBOARDING_KEY, { isFirstTime: true });
    await store.save();
    return true;
  }
  return onboarding.isFirstTime === true;
}

interface UpdateState {
  isUpdateAvailable: boolean;
  isUpdating: boolean;
  setUpdating: (updating: boolean) => void;
}

// Created anew with the page area, so the version is asked each time.
function Footer({ currentPageLabel, updates }: { currentPageLabel: string; updates: UpdateState }) {
  const { state } = useGlobalState();
  const { isUpdateAvailable, isUpdating, setUpdating } = updates;
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    bridge().app.version().then(setVersion, () => undefined);
  }, []);
  const onUpdate = () => {
    updateNow(bridge(), () => setUpdating(true)).catch(() => undefined);
  };
  return (
    <FooterBar
      currentPageLabel={currentPageLabel}
      footerAction={state.footerAction}
      version={version}
      isUpdateAvailable={isUpdateAvailable}
      isUpdating={isUpdating}
      onUpdate={onUpdate}
    />
  );
}

export function PageFrame() {
  const { state, dispatch, dismissToast, openToast } = useGlobalState();
  const [searchQuery, setSearchQuery] = useState("");
  const [routeStack, setRouteStack] = useState<readonly PageEntry[]>(initialPageStack);
  // Unknown (null) until the store has answered: Home is not drawn first only
  // to give way to the welcome screen a moment later.
  const [welcomeShown, setWelcomeShown] = useState<boolean | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const isUpdateAvailable = useUpdateCheck(bridge());
  const [isUpdating, setUpdating] = useState(false);

  const focusSearch = useCallback(() => inputRef.current?.focus(), []);
  const pushPage = useCallback(
    (key: RouteKey, label: string) => {
      focusSearch();
      setRouteStack((stack) => pushEntry(stack, key, label));
    },
    [focusSearch],
  );
  const goBack = useCallback(() => {
    focusSearch();
    setRouteStack(popEntry);
    dispatch({ type: "clear_footer_action" });
  }, [focusSearch, dispatch]);
  const clearSearchQuery = useCallback(() => setSearchQuery(""), []);
  const refuseLongText = useCallback(
    () => openToast({ title: "This text is too long", description: searchBoxTooLong, variant: "success" }),
    [openToast],
  );

  // Layout effects: they run as the frame is committed, not after a frame
  // is painted, and a page whose window is still hidden may paint no frame.
  useLayoutEffect(() => {
    readStartState().then(setWelcomeShown, () => setWelcomeShown(false));
    const stopListening = bridge().window.onFocusChanged((focused) => {
      if (!focused) bridge().window.hide().catch(() => undefined);
    });
    focusSearch();
    return stopListening;
  }, [focusSearch]);

  useLayoutEffect(() => {
    if (welcomeShown === null) return;
    if (!welcomeShown) focusSearch();
    announceFirstScreen();
  }, [welcomeShown, focusSearch]);

  const closeWelcomeScreen = useCallback(() => {
    const store = bridge().store;
    store
      .set(ONBOARDING_KEY, { isFirstTime: false })
      .then(() => store.save())
      .catch(() => undefined)
      .finally(() => setWelcomeShown(false));
  }, []);

  const prefixMode = activePrefixMode(prefixModes, searchQuery);
  // Bound as the mode is rendered, so Enter right after a paste acts on it.
  useLayoutEffect(() => {
    if (!prefixMode) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Enter") prefixMode.onEnter(textAfterPrefix(prefixMode.key, searchQuery));
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [prefixMode, searchQuery]);

  if (welcomeShown === null) return <div class="frame" />;
  if (welcomeShown) {
    return (
      <div class="frame">
        <WelcomeScreen closeWelcomeScreen={closeWelcomeScreen} />
      </div>
    );
  }

  const top = topEntry(routeStack);
  const Page = pageRoutes[top.key];
  return (
    <div class="frame">
      <header class="frame-header">
        {top.key !== "home" && <BackButton onClick={goBack} />}
        <SearchInput value={searchQuery} onInput={setSearchQuery} onTooLong={refuseLongText} inputRef={inputRef} />
      </header>
      {state.isLoading && <LoadingBar />}
      {prefixMode ? (
        prefixMode.panel(textAfterPrefix(prefixMode.key, searchQuery))
      ) : (
        <>
          <main id="main_content_container" class="page-area">
            {Page && (
              <Page
                key={`${routeStack.length}:${top.key}`}
                searchQuery={searchQuery}
                pushPage={pushPage}
                goBack={goBack}
                clearSearchQuery={clearSearchQuery}
              />
            )}
          </main>
          <Footer currentPageLabel={top.label} updates={{ isUpdateAvailable, isUpdating, setUpdating }} />
        </>
      )}
      <Toast toast={state.toastAction} onDismiss={dismissToast} />
    </div>
  );
}
