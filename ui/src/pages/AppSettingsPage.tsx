// Launching at sign-in, switched on and off; the row shows the state read
// back from the registry.
import { useEffect, useState } from "preact/hooks";
import { clearAndGoBack } from "../pageHelpers";
import { bridge } from "../bridge";
import { usage } from "../usageEvents";
import { useListNavigation } from "../useListNavigation";
import type { PageProps } from "../pageProps";
import { ListRow } from "../components/rows";
import { disableLaunchAtStartup, enableLaunchAtStartup, isLaunchAtStartupEnabled } from "../launchAtStartup";

type StartupState = boolean | "error" | null;

const ROWS = ["launch"] as const;

function categoryText(state: StartupState): string {
  if (state === "error") return "Error reading the setting";
  if (state === null) return "";
  return state ? "Enabled" : "Disabled";
}

export function AppSettingsPage({ goBack, clearSearchQuery }: PageProps) {
  const [enabled, setEnabled] = useState<StartupState>(null);
  const readBack = () =>
    isLaunchAtStartupEnabled(bridge()).then(
      (on) => setEnabled(on),
      () => setEnabled("error"),
    );

  useEffect(() => {
    void readBack();
  }, []);

  const toggle = () => {
    const wasOn = enabled === true;
    usage.startupSetting(!wasOn);
    setEnabled(!wasOn);
    (wasOn ? disableLaunchAtStartup(bridge()) : enableLaunchAtStartup(bridge()))
      .catch(() => undefined)
      .then(readBack);
  };

  const { selectedItemIndex } = useListNavigation(
    ROWS,
    () => toggle(),
    clearAndGoBack({ clearSearchQuery, goBack }),
  );

  return (
    <div>
      <ListRow
        itemIndex={0}
        isSelected={selectedItemIndex === 0}
        name="Launch Quelto at Startup (Enable/Disable)"
        itemCategory={categoryText(enabled)}
        onClick={toggle}
      />
    </div>
  );
}
