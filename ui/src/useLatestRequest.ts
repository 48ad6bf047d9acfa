// A request run a fixed time after the last change of its input; only the
// answer to the latest run is applied: a run that sends nothing drops the
// answers still due for earlier inputs too.
import { useLayoutEffect, useRef } from "preact/hooks";

export function useDebouncedLatest<T>(
  input: string,
  delayMs: number,
  onChange: (input: string) => void,
  run: (input: string) => Promise<T> | null,
  apply: (result: T) => void,
) {
  const sent = useRef(0);
  const latest = useRef({ onChange, run, apply });
  latest.current = { onChange, run, apply };
  // Scheduled as the change is rendered, not a frame later, so the delay
  // counts from the key press.
  useLayoutEffect(() => {
    latest.current.onChange(input);
    const timer = setTimeout(() => {
      const id = ++sent.current;
      const request = latest.current.run(input);
      if (!request) return;
      request.then(
        (result) => {
          if (id === sent.current) latest.current.apply(result);
        },
        () => undefined,
      );
    }, delayMs);
    return () => clearTimeout(timer);
  }, [input, delayMs]);
}
