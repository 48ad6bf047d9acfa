// Approximate matching of list labels against the search text (Bitap with
// error levels). A label matches when its best candidate scores at most the
// threshold; a candidate that starts at index p with e errors scores
// e / m + |p - expected| / distance.

export const FUZZY_THRESHOLD = 0.6;
export const FUZZY_DISTANCE = 100;
export const FUZZY_LOCATION = 0;
export const PIECE_LENGTH = 32;
const MIN_SCORE = 0.001;

export interface MatchResult {
  isMatch: boolean;
  score: number;
}

// One error level's bits over the text positions [from, to]; a position
// outside them holds none.
class BitRow {
  private readonly bits: Int32Array;
  constructor(
    private readonly from: number,
    to: number,
  ) {
    this.bits = new Int32Array(Math.max(0, to - from + 1));
  }
  get(position: number): number {
    return position < this.from || position - this.from >= this.bits.length ? 0 : this.bits[position - this.from];
  }
  set(position: number, bits: number): void {
    this.bits[position - this.from] = bits;
  }
}

function candidateScore(errors: number, location: number, expected: number, patternLength: number): number {
  return errors / patternLength + Math.abs(expected - location) / FUZZY_DISTANCE;
}

// One pattern of at most 32 characters against the text, both lower-cased.
export function bitapSearch(text: string, pattern: string, expected: number): MatchResult {
  const m = pattern.length;
  const textLength = text.length;
  const alphabet = new Map<string, number>();
  for (let i = 0; i < m; i++) {
    alphabet.set(pattern[i], (alphabet.get(pattern[i]) ?? 0) | (1 << (m - i - 1)));
  }
  const score = (errors: number, location: number) => candidateScore(errors, location, expected, m);

  let threshold = FUZZY_THRESHOLD;
  const exact = text.indexOf(pattern, expected);
  if (exact !== -1) {
    threshold = Math.min(score(0, exact), threshold);
    const last = text.lastIndexOf(pattern, expected + m);
    if (last !== -1) threshold = Math.min(score(0, last), threshold);
  }

  let bestLocation = -1;
  let bestScore = 1;
  let lastBits = new BitRow(0, -1);
  let binMax = m + textLength;
  const matchBit = 1 << (m - 1);
  for (let errors = 0; errors < m; errors++) {
    // How far from the expected place a match with this many errors may lie.
    let binMin = 0;
    let binMid = binMax;
    while (binMin < binMid) {
      if (score(errors, expected + binMid) <= threshold) binMin = binMid;
      else binMax = binMid;
      binMid = Math.floor((binMax - binMin) / 2 + binMin);
    }
    binMax = binMid;

    let start = Math.max(1, expected - binMid + 1);
    const finish = Math.min(expected + binMid, textLength) + m;
    // Only the positions this level may visit: down from one past `finish`
    // to the lowest start a match past the expected place can move it to.
    // A long text is not walked from its beginning for each piece.
    const bits = new BitRow(Math.min(start, Math.max(1, 2 * expected - finish + 1), finish + 1), finish + 1);
    bits.set(finish + 1, (1 << errors) - 1);
    for (let j = finish; j >= start; j--) {
      const location = j - 1;
      const charMatch = location < textLength ? (alphabet.get(text[location]) ?? 0) : 0;
      let row = ((bits.get(j + 1) << 1) | 1) & charMatch;
      if (errors > 0) {
        row |= ((lastBits.get(j + 1) | lastBits.get(j)) << 1) | 1 | lastBits.get(j + 1);
      }
      bits.set(j, row);
      if (row & matchBit) {
        const candidate = score(errors, location);
        if (candidate <= threshold) {
          threshold = candidate;
          bestScore = candidate;
          bestLocation = location;
          if (bestLocation <= expected) break;
          start = Math.max(1, 2 * expected - bestLocation);
        }
      }
    }
    if (score(errors + 1, expected) > threshold) break;
    lastBits = bits;
  }
  return { isMatch: bestLocation >= 0, score: Math.max(MIN_SCORE, bestScore) };
}

// The whole search text against one label: exact equality scores 0; a
// longer text is matched in 32-character pieces, the last piece being the
// final 32 characters, and scores the mean of its pieces.
export function matchLabel(label: string, query: string): MatchResult {
  return matchLowerCased(label.toLowerCase(), query.toLowerCase());
}

// A piece expected this far past the end of a text cannot match it: no
// place it could be found at scores within the threshold.
const reachPastText = (text: string) => text.length + PIECE_LENGTH + FUZZY_THRESHOLD * FUZZY_DISTANCE;

function matchLowerCased(text: string, pattern: string): MatchResult {
  if (text === pattern) return { isMatch: true, score: 0 };
  if (pattern.length <= PIECE_LENGTH) return bitapSearch(text, pattern, FUZZY_LOCATION);

  const offsets: number[] = [];
  for (let k = 0; k + PIECE_LENGTH <= pattern.length; k += PIECE_LENGTH) offsets.push(k);
  if (pattern.length % PIECE_LENGTH !== 0) offsets.push(pattern.length - PIECE_LENGTH);
  let total = 0;
  let any = false;
  for (const k of offsets) {
    if (FUZZY_LOCATION + k > reachPastText(text)) {
      total += 1;
      continue;
    }
    const piece = bitapSearch(text, pattern.slice(k, k + PIECE_LENGTH), FUZZY_LOCATION + k);
    any ||= piece.isMatch;
    total += piece.isMatch ? piece.score : 1;
  }
  const score = total / offsets.length;
  return { isMatch: any, score };
}

function wordCount(label: string): number {
  return label.match(/[^ ]+/g)?.length ?? 0;
}

// Longer labels are not penalised for their length as much as short ones.
function lengthNorm(label: string): number {
  const words = Math.max(1, wordCount(label));
  return Math.round((1 / Math.sqrt(words)) * 1000) / 1000;
}

export function fuzzyFilter<T extends { label: string }>(items: readonly T[], query: string): T[] {
  if (query === "") return [...items];
  const pattern = query.toLowerCase();
  const scored: { item: T; score: number }[] = [];
  for (const item of items) {
    const result = matchLowerCased(item.label.toLowerCase(), pattern);
    if (!result.isMatch) continue;
    const base = result.score === 0 ? Number.EPSILON : result.score;
    scored.push({ item, score: Math.pow(base, lengthNorm(item.label)) });
  }
  scored.sort((a, b) => a.score - b.score);
  return scored.map((entry) => entry.item);
}
