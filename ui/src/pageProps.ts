import type { RouteKey } from "./state/pageStack";

// What the frame gives every page.
export interface PageProps {
  searchQuery: string;
  pushPage: (key: RouteKey, label: string) => void;
  goBack: () => void;
  clearSearchQuery: () => void;
}
