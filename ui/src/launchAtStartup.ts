// Launching at sign-in: the per-user Run value "quelto" holding the
// program's path.
import type { Bridge } from "./bridge";

const RUN_KEY = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const VALUE_NAME = "quelto";
const NOT_FOUND = "The system cannot find the file specified.";

export async function enableLaunchAtStartup(bridge: Bridge): Promise<string> {
  const path = await bridge.invoke<string>("get_this_binary");
  return bridge.invoke<string>("winreg_set", { subKey: RUN_KEY, setKey: VALUE_NAME, value: path });
}

export async function disableLaunchAtStartup(bridge: Bridge): Promise<string> {
  return bridge.invoke<string>("winreg_delete", { subKey: RUN_KEY, setKey: VALUE_NAME });
}

// The registry's error texts end in the system's error number.
const REGISTRY_ERROR = /\(os error \d+\)\s*$/;

// The registry answers the value's data, or an error text; only "not found"
// means off. Any other error text rejects: it is a failure, not an "on".
export async function isLaunchAtStartupEnabled(bridge: Bridge): Promise<boolean> {
  const reply = await bridge.invoke<string>("winreg_get", { subKey: RUN_KEY, value: VALUE_NAME });
  if (typeof reply !== "string") throw new Error("unexpected registry reply");
  if (reply.includes(NOT_FOUND)) return false;
  if (REGISTRY_ERROR.test(reply)) throw new Error(reply);
  return true;
}
