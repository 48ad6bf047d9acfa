// The first-start screen: offers launching at sign-in and registers an
// optional e-mail address with the maker's service. It takes the keyboard
// (the e-mail field) as it appears, and tells the shortcut that brings the
// window back, or why there is none.
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { bridge } from "../bridge";
import { identify } from "../analytics";
import { disableLaunchAtStartup, enableLaunchAtStartup, isLaunchAtStartupEnabled } from "../launchAtStartup";
import splash from "../assets/generated/quelto_splash.png";
import logo from "../assets/Quelto.svg";
import { shortcutNotice, useShortcutProblem } from "../shortcutStatus";

// The browser's own rule for an e-mail field.
function isEmailText(text: string): boolean {
  return text === "" || /^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?(?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$/.test(text);
}

export async function registerNewUser(email: string): Promise<void> {
  const b = bridge();
  const settings = await b.app.settings();
  if (!settings.makerServiceUrl) throw new Error("no registration service");
  const response = await b.http.request({
    url: settings.makerServiceUrl.replace(/\/+$/, "") + "/api/new_user",
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email }),
  });
  if (response.status < 200 || response.status >= 300) throw new Error(`registration answered ${response.status}`);
  await b.store.set("user", { userEmail: email });
  await b.store.save();
  identify(email);
}

export function WelcomeScreen({ closeWelcomeScreen }: { closeWelcomeScreen: () => void }) {
  const [startup, setStartup] = useState(false);
  const [email, setEmail] = useState("");
  const [error, setError] = useState<string | null>(null);
  const emailRef = useRef<HTMLInputElement>(null);
  const shortcutProblem = useShortcutProblem();

  // As the screen is committed: it has the keyboard from its first frame.
  useLayoutEffect(() => emailRef.current?.focus(), []);
  useEffect(() => {
    isLaunchAtStartupEnabled(bridge()).then(setStartup, () => undefined);
  }, []);

  const toggleStartup = () => {
    const wasOn = startup;
    setStartup(!wasOn);
    (wasOn ? disableLaunchAtStartup(bridge()) : enableLaunchAtStartup(bridge())).catch(() => undefined);
  };

  const submit = (event: Event) => {
    event.preventDefault();
    if (!isEmailText(email)) {
      setError("Please provide a valid email");
      return;
    }
    registerNewUser(email).catch(() => undefined);
    closeWelcomeScreen();
  };

  return (
    <div class="welcome">
      <img class="welcome-splash" src={splash} alt="" />
      <div class="welcome-columns">
        <div class="welcome-left">
          <img class="welcome-logo" src={logo} alt="Quelto" />
          <h1>Welcome to Quelto</h1>
          <p>productivity powerhouse.</p>
          {shortcutProblem === null ? (
            <p class="welcome-keys">
              <kbd class="key-cap">Alt</kbd>{" +"}<kbd class="key-cap">space</kbd>
            </p>
          ) : (
            <p class="notice shortcut-notice" role="status">
              {shortcutNotice(shortcutProblem)}
            </p>
          )}
        </div>
        <div class="welcome-right">
          <form class="email-form" noValidate onSubmit={submit}>
            <label for="welcome_email">Email</label>
            <input
              ref={emailRef}
              id="welcome_email"
              class="quelto_input"
              type="email"
              name="email"
              value={email}
              onInput={(event) => {
                setEmail((event.currentTarget as HTMLInputElement).value);
                setError(null);
              }}
            />
            {error && <p class="form-error">{error}</p>}
            <p class="form-note">You can skip this if you want</p>
            <button type="submit" class="primary-button">
              Continue
            </button>
          </form>
          <label class="startup-check">
            <input type="checkbox" id="startup" name="startup" checked={startup} onChange={toggleStartup} />
            Launch Quelto at startup
          </label>
        </div>
      </div>
    </div>
  );
}
