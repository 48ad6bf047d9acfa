// The usage events of the page, one function per event. Each is called
// right before the action it reports.
import { track } from "./analytics";

export const usage = {
  openApp: (label: string | undefined) => track("Open App", label === undefined ? {} : { app: label }),
  initClipboard: () => track("Init Clipboard", { app: "Clipboard" }),
  selectClipboardItem: () => track("Select Clipboard Item", { app: "Clipboard" }),
  initFileSearch: () => track("Init File Search", { app: "File Search" }),
  openFileSearched: () => track("Open File Searched", { app: "File Search" }),
  googleSearched: () => track("Google Searched", { app: "Google Search" }),
  restart: () => track("Restart Windows", { app: "Power" }),
  sleep: () => track("Sleep Windows", { app: "Power" }),
  shutdown: () => track("Shutdown Windows", { app: "Power" }),
  hibernate: () => track("Hibernate Windows", { app: "Power" }),
  startupSetting: (enabled: boolean) => track(`Setting Startup setting to ${enabled}`, { app: "Settings" }),
  initStopProcess: () => track("Init Stop Process", { app: "Stop Process" }),
  stopProcess: () => track("Stop Process", { app: "Stop Process" }),
  initUpdate: (currentVersion: string) => track("Init Update", { currentVersion }),
};
