// The parts of the frame around the pages: search box, loading bar, footer,
// back button and toast.
import type { Ref } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { ArrowLeftCircleIcon } from "./icons";
import { longerThan } from "../bridge";
import { MAX_SEARCH_TEXT_BYTES } from "../textBounds";
import type { FooterAction, ToastAction } from "../state/globalState";

// A text longer than the box holds is refused whole and `onTooLong` called:
// the box keeps the text it had, and no part of the longer one is used.
export function SearchInput({
  value,
  onInput,
  onTooLong,
  inputRef,
}: {
  value: string;
  onInput: (text: string) => void;
  onTooLong: () => void;
  inputRef: Ref<HTMLInputElement>;
}) {
  return (
    <input
      id="main_search_input"
      class="search-input"
      ref={inputRef}
      value={value}
      placeholder="Search for apps and commands"
      autoComplete="off"
      spellcheck={false}
      // Counted in characters, one past the bytes the box holds: the web
      // view cuts a huge paste before it inserts it, and the part it keeps
      // is still too long, so it is refused below like any longer text.
      maxLength={MAX_SEARCH_TEXT_BYTES + 1}
      onInput={(event) => {
        const input = event.currentTarget as HTMLInputElement;
        if (longerThan(input.value, MAX_SEARCH_TEXT_BYTES)) {
          input.value = value;
          onTooLong();
          return;
        }
        onInput(input.value);
      }}
    />
  );
}

export function LoadingBar() {
  return <div class="loading-bar" role="progressbar" aria-label="Loading" />;
}

export function BackButton({ onClick }: { onClick: () => void }) {
  return (
    <span class="back-button-wrap">
      <button type="button" class="back-button" aria-label="Back" onClick={onClick} tabIndex={-1}>
        <ArrowLeftCircleIcon size={24} />
      </button>
      <span class="tooltip" role="tooltip">
        <kbd class="key-cap">ESC</kbd> to go back
      </span>
    </span>
  );
}

export function FooterBar({
  currentPageLabel,
  footerAction,
  version,
  isUpdateAvailable,
  isUpdating,
  onUpdate,
}: {
  currentPageLabel: string;
  footerAction: FooterAction;
  version: string | null;
  isUpdateAvailable: boolean;
  isUpdating: boolean;
  onUpdate: () => void;
}) {
  return (
    <footer class="footer-bar">
      <span class="footer-label">{currentPageLabel}</span>
      {isUpdateAvailable && (
        <button type="button" class={isUpdating ? "update-button updating" : "update-button"} onClick={onUpdate}>
          {isUpdating ? "Updating..." : "Quelto is ready to update!"}
        </button>
      )}
      <span class="footer-right">
        {version !== null && <span class="footer-version">v{version}</span>}
        {footerAction.actionLabel && (
          <span class="footer-action">
            <kbd class="key-cap">{"\u21B5"}</kbd> {footerAction.actionLabel}
          </span>
        )}
      </span>
    </footer>
  );
}

const SWIPE_CLOSE_PX = 50;

export function Toast({ toast, onDismiss }: { toast: ToastAction; onDismiss: () => void }) {
  const start = useRef<number | null>(null);
  const [offset, setOffset] = useState(0);
  useEffect(() => setOffset(0), [toast]);
  if (!toast.isToastVisible) return null;
  const onPointerDown = (event: PointerEvent) => {
    start.current = event.clientX;
    (event.currentTarget as Element).setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: PointerEvent) => {
    if (start.current !== null) setOffset(Math.max(0, event.clientX - start.current));
  };
  const onPointerUp = () => {
    if (start.current === null) return;
    start.current = null;
    if (offset >= SWIPE_CLOSE_PX) onDismiss();
    else setOffset(0);
  };
  return (
    <div
      class={`toast toast-${toast.variant}`}
      role="status"
      style={offset ? { transform: `translateX(${offset}px)` } : undefined}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
    >
      <div class="toast-title">{toast.title}</div>
      <div class="toast-description">{toast.description}</div>
    </div>
  );
}
