// The page's global state: what Enter does on the current page (shown in the
// footer), the one toast, and the loading bar.

export interface FooterAction {
  actionLabel: string | null;
}

export interface ToastAction {
  isToastVisible: boolean;
  title: string;
  description: string;
  variant: string;
}

export interface GlobalState {
  footerAction: FooterAction;
  toastAction: ToastAction;
  isLoading: boolean;
}

export type GlobalAction =
  | { type: "set_footer_action"; payload?: { footerAction: FooterAction } }
  | { type: "clear_footer_action" }
  | { type: "set_loading"; payload: { isLoading: boolean } }
  | { type: "open_toast"; payload: { toastAction: Omit<ToastAction, "isToastVisible"> } }
  | { type: "close_toast" };

export const initialGlobalState: GlobalState = {
  footerAction: { actionLabel: null },
  toastAction: { isToastVisible: false, title: "", description: "", variant: "success" },
  isLoading: false,
};

export function globalReducer(state: GlobalState, action: GlobalAction): GlobalState {
  switch (action.type) {
    case "set_footer_action":
      return action.payload ? { ...state, footerAction: { ...action.payload.footerAction } } : state;
    case "clear_footer_action":
      return { ...state, footerAction: { actionLabel: null } };
    case "set_loading":
      return { ...state, isLoading: action.payload.isLoading };
    case "open_toast":
      return { ...state, toastAction: { ...action.payload.toastAction, isToastVisible: true } };
    case "close_toast":
      return { ...state, toastAction: { ...state.toastAction, isToastVisible: false } };
    default:
      throw new Error(`Unhandled action type: ${(action as { type: string }).type}`);
  }
}
