// Start of the page: the Alt+Space shortcut, the analytics client, then the
// frame. A shortcut that cannot be registered is shown to the user (the
// welcome screen and Home say why), since it is their way back to a hidden
// window.
import { render } from "preact";
import { createNativeBridge, hasNativeHost, setBridge, type Bridge } from "./bridge";
import { createMockBridge, type MockConfig, type MockControl } from "./mockBridge";
import { AnalyticsClient, setAnalytics } from "./analytics";
import { GlobalProvider } from "./state/GlobalProvider";
import { PageFrame } from "./PageFrame";
import { actionAtShortcut } from "./windowToggle";
import { noteShortcutProblem, SHORTCUT } from "./shortcutStatus";
import "./styles.css";

declare global {
  interface Window {
    // Set by the page tests before the page loads; never present in the
    // program's web view, where the native bridge always wins.
    __queltoMockConfig?: MockConfig;
    __queltoMock?: MockControl;
  }
}

function chooseBridge(): Bridge {
  if (!hasNativeHost() && window.__queltoMockConfig) {
    const { bridge, control } = createMockBridge(window.__queltoMockConfig);
    window.__queltoMock = control;
    return bridge;
  }
  return createNativeBridge();
}

const bridge = chooseBridge();
setBridge(bridge);

bridge.shortcut
  .register(SHORTCUT, async (shown) => {
    try {
      const action = actionAtShortcut(shown, await bridge.window.isVisible());
      if (action === "hide") {
        await bridge.window.hide();
      } else if (action === "show") {
        await bridge.window.show();
        await bridge.window.setFocus();
      }
    } catch {
      // the window stays as it is
    }
  })
  .catch(noteShortcutProblem);

let storage: Storage | null = null;
try {
  storage = window.localStorage;
} catch {
  storage = null;
}
const analytics = new AnalyticsClient(bridge, storage);
setAnalytics(analytics);
void analytics.setup();

render(
  <GlobalProvider>
    <PageFrame />
  </GlobalProvider>,
  document.getElementById("root")!,
);
