// The calculator's reply as the Home page reads it: element 0 is the result,
// element 1 the input side; each is the JSON text of a record where it
// parses as one, and plain text otherwise.

export interface MoneyResult {
  value: number;
  symbol: string;
  is_symbol_on_left: boolean;
  code: string;
}

export type CalcPart = string | Record<string, unknown>;

export interface CalcResult {
  finalResult: CalcPart;
  searchedResult: CalcPart;
}

export const emptyCalcResult: CalcResult = { finalResult: "", searchedResult: "" };

export function parseCalcPart(text: unknown): CalcPart {
  if (typeof text !== "string") return "";
  try {
    const parsed: unknown = JSON.parse(text);
    if (parsed !== null && typeof parsed === "object" && !Array.isArray(parsed)) {
      return parsed as Record<string, unknown>;
    }
  } catch {
    // plain text
  }
  return text;
}

export function parseCalcReply(reply: unknown): CalcResult {
  const parts = Array.isArray(reply) ? reply : [];
  return { finalResult: parseCalcPart(parts[0]), searchedResult: parseCalcPart(parts[1]) };
}

export function isEmptyPart(part: CalcPart): boolean {
  return part === "";
}

const moneyFormat = new Intl.NumberFormat("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 });

export function formatCalcResult(finalResult: CalcPart): string {
  if (typeof finalResult === "string") return finalResult;
  const money = finalResult as Partial<MoneyResult>;
  const amount = moneyFormat.format(Number(money.value));
  const symbol = String(money.symbol ?? "");
  return money.is_symbol_on_left ? symbol + amount : amount + symbol;
}

export function currencyCode(part: CalcPart): string | null {
  return typeof part === "object" && typeof part.code === "string" ? part.code : null;
}
