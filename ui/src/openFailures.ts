// An opening can fail after its call has answered: the desktop's opener, or
// an application's starter, gives up later, however much later. The program
// tells the page, which shows the opener's reason as its toast. An
// application is started with the window hidden, and a file's program may
// have taken the focus (which hides the window): a notice nobody sees is
// none, so the window is shown again first.
import type { Bridge, OpenFailure } from "./bridge";
import type { ToastContent } from "./state/toastScheduler";

const TITLES: Record<OpenFailure["what"], string> = {
  file: "Cannot open this file",
  address: "Cannot open this address",
  application: "Cannot start this application",
};

export function openFailureToast(failure: OpenFailure): ToastContent {
  return { title: TITLES[failure.what] ?? TITLES.file, description: String(failure.reason), variant: "success" };
}

// Listens until the returned function is called. The toast's time starts
// once the window is shown.
export function showOpenFailures(bridge: Bridge, openToast: (toast: ToastContent) => void): () => void {
  return bridge.opener.onFailure((failure) => {
    bridge.window
      .isVisible()
      .then(async (visible) => {
        if (visible) return;
        await bridge.window.show();
        await bridge.window.setFocus();
      })
      .catch(() => undefined)
      .then(() => openToast(openFailureToast(failure)));
  });
}
