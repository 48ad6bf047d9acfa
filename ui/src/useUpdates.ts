// The update check every 15 minutes (none at start) and the install. An
// update is offered only when the program found its signature valid.
import { useEffect, useState } from "preact/hooks";
import type { Bridge } from "./bridge";
import { usage } from "./usageEvents";

export const UPDATE_CHECK_INTERVAL_MS = 900_000;

export function useUpdateCheck(bridge: Bridge): boolean {
  const [isUpdateAvailable, setUpdateAvailable] = useState(false);
  useEffect(() => {
    const timer = setInterval(() => {
      bridge.updater.check().then(
        (result) => {
          if (result.available && result.signatureVerified) setUpdateAvailable(true);
        },
        () => undefined,
      );
    }, UPDATE_CHECK_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [bridge]);
  return isUpdateAvailable;
}

// Resolves after asking for the relaunch; rejects when the install fails,
// and then nothing is relaunched.
export async function updateNow(bridge: Bridge, onUpdating: () => void): Promise<void> {
  const version = await bridge.app.version();
  usage.initUpdate(version);
  onUpdating();
  await bridge.updater.install();
  await bridge.app.relaunch();
}
