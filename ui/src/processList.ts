// The process listing (records of the lines Id, Handles, CPU, SI and Name,
// separated by a blank line) as rows, one per process name.

export interface ProcessRow {
  Name: string;
  CPU: number;
  label: string;
}

// Reads each record's fields by their line keys rather than by position,
// so a name holding "Name", "CPU", ":" or "|" is read whole.
function parseRecord(lines: string[]): { name: string | null; cpu: number } {
  let name: string | null = null;
  let cpu = 0;
  for (const line of lines) {
    const match = /^\s*(\w+)\s*:\s?(.*)$/.exec(line);
    if (!match) continue;
    const [, key, value] = match;
    if (key === "Name") name = value.trim();
    else if (key === "CPU") {
      const number = Number(value.trim());
      cpu = value.trim() === "" || Number.isNaN(number) ? 0 : number;
    }
  }
  return { name, cpu };
}

export function parseProcessList(text: string): ProcessRow[] {
  const records = text
    .split(/\r\n|\n|\r/)
    .reduce<string[][]>(
      (groups, line) => {
        if (line.trim() === "") groups.push([]);
        else groups[groups.length - 1].push(line);
        return groups;
      },
      [[]],
    )
    .filter((lines) => lines.length > 0);

  const rows: ProcessRow[] = [];
  const byName = new Map<string, ProcessRow>();
  for (const lines of records) {
    const { name, cpu } = parseRecord(lines);
    if (!name) continue;
    const existing = byName.get(name);
    if (existing) {
      existing.CPU += cpu;
    } else {
      const row = { Name: name, CPU: cpu, label: name };
      byName.set(name, row);
      rows.push(row);
    }
  }
  return rows;
}

export function cpuText(cpu: number): string {
  return `${cpu.toFixed(3)}% CPU`;
}
