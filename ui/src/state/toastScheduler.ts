// When the one toast opens and closes: a new toast first closes the open one
// and cancels any opening still pending, then opens after a short delay, and
// closes by itself after a while.
export const TOAST_OPEN_DELAY_MS = 100;
export const TOAST_DURATION_MS = 5000;

export interface ToastContent {
  title: string;
  description: string;
  variant: string;
}

export interface ToastSink {
  open(toast: ToastContent): void;
  close(): void;
}

export class ToastScheduler {
  private opening: ReturnType<typeof setTimeout> | null = null;
  private closing: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly sink: ToastSink) {}

  openToast(toast: ToastContent): void {
    this.cancel();
    this.sink.close();
    this.opening = setTimeout(() => {
      this.opening = null;
      this.sink.open(toast);
      this.closing = setTimeout(() => {
        this.closing = null;
        this.sink.close();
      }, TOAST_DURATION_MS);
    }, TOAST_OPEN_DELAY_MS);
  }

  dismiss(): void {
    this.cancel();
    this.sink.close();
  }

  cancel(): void {
    if (this.opening !== null) clearTimeout(this.opening);
    if (this.closing !== null) clearTimeout(this.closing);
    this.opening = this.closing = null;
  }
}
