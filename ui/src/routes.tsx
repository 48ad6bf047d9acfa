// Route key to page.
import type { FunctionComponent } from "preact";
import type { PageProps } from "./pageProps";
import type { RouteKey } from "./state/pageStack";
import { HomePage } from "./pages/HomePage";
import { ClipboardPage } from "./pages/ClipboardPage";
import { FileSearchPage } from "./pages/FileSearchPage";
import { WebSuggestionPage } from "./pages/WebSuggestionPage";
import { AddSnippetPage } from "./pages/AddSnippetPage";
import { AppSettingsPage } from "./pages/AppSettingsPage";
import { StopProcessPage } from "./pages/StopProcessPage";

export const pageRoutes: Record<RouteKey, FunctionComponent<PageProps>> = {
  home: HomePage,
  clipboard: ClipboardPage,
  fileSearch: FileSearchPage,
  googleSearch: WebSuggestionPage,
  addSnippet: AddSnippetPage,
  queltoSettings: AppSettingsPage,
  stopProcess: StopProcessPage,
};
