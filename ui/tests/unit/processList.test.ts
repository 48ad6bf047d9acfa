import { describe, expect, it } from "vitest";
import { cpuText, parseProcessList } from "../../src/processList";

const record = (id: number, cpu: string, name: string) =>
  `Id      : ${id}\nHandles : 10\nCPU     : ${cpu}\nSI      : 1\nName    : ${name}\n`;

describe("process listing", () => {
  it("merges records by name with their CPU summed, in the order of first appearance", () => {
    const text = [record(1, "1.5", "chrome"), record(2, "0.25", "bash"), record(3, "2.25", "chrome")].join("\n");
    expect(parseProcessList(text)).toEqual([
      { Name: "chrome", CPU: 3.75, label: "chrome" },
      { Name: "bash", CPU: 0.25, label: "bash" },
    ]);
    expect(cpuText(3.75)).toBe("3.750% CPU");
  });

  it.each(["Name Tag", "CPU burner", "a|b", "odd: name", "Name: CPU | x"])("keeps a process named %j", (name) => {
    const text = [record(1, "1", "before"), record(2, "2", name), record(3, "3", "after")].join("\r\n");
    expect(parseProcessList(text).map((r) => [r.Name, r.CPU])).toEqual([
      ["before", 1],
      [name, 2],
      ["after", 3],
    ]);
  });

  it("counts a missing CPU value as 0 and drops records without a name", () => {
    const text = [record(1, "", "idle"), "Id : 5\nCPU : 4\n", record(3, "x", "bad")].join("\n");
    expect(parseProcessList(text)).toEqual([
      { Name: "idle", CPU: 0, label: "idle" },
      { Name: "bad", CPU: 0, label: "bad" },
    ]);
    expect(cpuText(0)).toBe("0.000% CPU");
    expect(parseProcessList("")).toEqual([]);
  });
});
