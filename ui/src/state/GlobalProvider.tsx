// Holds the global state for every component below it, with the toast's
// timing; openings that fail after their call show there too.
import { createContext, type ComponentChildren } from "preact";
import { useContext, useEffect, useMemo, useReducer } from "preact/hooks";
import { globalReducer, initialGlobalState, type GlobalAction, type GlobalState } from "./globalState";
import { ToastScheduler, type ToastContent } from "./toastScheduler";
import { bridge } from "../bridge";
import { showOpenFailures } from "../openFailures";

interface GlobalContextValue {
  state: GlobalState;
  dispatch: (action: GlobalAction) => void;
  openToast: (toast: ToastContent) => void;
  dismissToast: () => void;
}

const GlobalContext = createContext<GlobalContextValue | null>(null);

export function GlobalProvider({ children }: { children: ComponentChildren }) {
  const [state, dispatch] = useReducer(globalReducer, initialGlobalState);
  const toasts = useMemo(
    () =>
      new ToastScheduler({
        open: (toastAction) => dispatch({ type: "open_toast", payload: { toastAction } }),
        close: () => dispatch({ type: "close_toast" }),
      }),
    [],
  );
  useEffect(() => () => toasts.cancel(), [toasts]);
  useEffect(() => showOpenFailures(bridge(), (toast) => toasts.openToast(toast)), [toasts]);
  const value = useMemo(
    () => ({
      state,
      dispatch,
      openToast: (toast: ToastContent) => toasts.openToast(toast),
      dismissToast: () => toasts.dismiss(),
    }),
    [state, toasts],
  );
  return <GlobalContext.Provider value={value}>{children}</GlobalContext.Provider>;
}

export function useGlobalState(): GlobalContextValue {
  const value = useContext(GlobalContext);
  if (!value) throw new Error("useGlobalState must be used within a GlobalProvider");
  return value;
}
