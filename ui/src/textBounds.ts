// How long a text of the search box each of its uses takes whole, and what
// the user reads when a text is longer. No use is given a part of a text:
// a text past its bound is not sent, and the user is told it is too long.
import {
  CALC_LINE_COST_BYTES,
  MAX_CALC_LINE_BYTES,
  MAX_CALC_TEXT_BYTES,
  MAX_KEYWORD_BYTES,
  longerThan,
  utf8Length,
} from "./bridge";

// The longest text the search box holds: the most any of its uses reads
// (the calculator's). The lists' filters stay quick over a text this long.
export const MAX_SEARCH_TEXT_BYTES = MAX_CALC_TEXT_BYTES;

// The longest text searched for on the web. Its address carries the text
// percent-encoded, up to three characters a byte, and common web servers
// refuse a request line past 8 KB.
export const MAX_WEB_SEARCH_BYTES = 2048;

// The longest text the clipboard history is filtered by. The filter's work
// grows with the text's length times each entry's, and an entry may be
// megabytes long.
export const MAX_CLIPBOARD_FILTER_BYTES = 4096;

const count = (bytes: number) => bytes.toLocaleString("en-US");

export const searchBoxTooLong = `The search box holds at most ${count(MAX_SEARCH_TEXT_BYTES)} bytes of text, so this text was not pasted.`;
export const calcTooLong =
  `This text is too long to calculate: the calculator reads at most ${count(MAX_CALC_LINE_BYTES)} bytes ` +
  `on a line and ${count(MAX_CALC_TEXT_BYTES)} bytes in all.`;
export const fileSearchTooLong = `This text is too long to search for: a file's path is at most ${count(MAX_KEYWORD_BYTES)} bytes.`;
export const clipboardFilterTooLong =
  `This text is too long to filter the clipboard history by: the filter takes at most ${count(MAX_CLIPBOARD_FILTER_BYTES)} bytes.`;
export const webSearchTooLong = `This text is too long to search the web for: a web search takes at most ${count(MAX_WEB_SEARCH_BYTES)} bytes.`;

// Whether the calculator reads every line of `text`, as it splits and
// counts them: at line feeds, a line's carriage return before one left out.
export function calculatorReadsWhole(text: string): boolean {
  // Each line costs at least its bytes and its line break.
  if (longerThan(text, MAX_CALC_TEXT_BYTES)) return false;
  const lines = text.split("\n");
  let left = MAX_CALC_TEXT_BYTES;
  for (let i = 0; i < lines.length; i++) {
    const line = i + 1 < lines.length && lines[i].endsWith("\r") ? lines[i].slice(0, -1) : lines[i];
    const bytes = utf8Length(line);
    if (bytes > MAX_CALC_LINE_BYTES || bytes + CALC_LINE_COST_BYTES > left) return false;
    left -= bytes + CALC_LINE_COST_BYTES;
  }
  return true;
}

export const fileSearchTakes = (text: string) => !longerThan(text, MAX_KEYWORD_BYTES);
export const clipboardFilterTakes = (text: string) => !longerThan(text, MAX_CLIPBOARD_FILTER_BYTES);
export const webSearchTakes = (text: string) => !longerThan(text, MAX_WEB_SEARCH_BYTES);
