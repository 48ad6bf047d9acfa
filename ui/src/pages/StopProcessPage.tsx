// Running processes by name with their summed CPU; Enter stops every process
// of the chosen name.
import { useEffect, useMemo, useState } from "preact/hooks";
import { clearAndGoBack, useSelectedRowInView } from "../pageHelpers";
import { bridge } from "../bridge";
import { usage } from "../usageEvents";
import { fuzzyFilter } from "../fuzzy";
import { useGlobalState } from "../state/GlobalProvider";
import { useListNavigation } from "../useListNavigation";
import type { PageProps } from "../pageProps";
import { ListRow } from "../components/rows";
import { cpuText, parseProcessList, type ProcessRow } from "../processList";

export function StopProcessPage({ searchQuery, goBack, clearSearchQuery }: PageProps) {
  const { openToast } = useGlobalState();
  const [rows, setRows] = useState<readonly ProcessRow[]>([]);

  useEffect(() => {
    usage.initStopProcess();
    bridge()
      .invoke<string>("get_all_processes")
      .then((reply) => setRows(parseProcessList(typeof reply === "string" ? reply : "")))
      .catch(() => setRows([]));
  }, []);

  const list = useMemo(() => fuzzyFilter(rows, searchQuery), [rows, searchQuery]);
  const { selectedItemIndex } = useListNavigation(
    list,
    (_event, index) => {
      const row = list[index];
      if (!row) return;
      usage.stopProcess();
      bridge()
        .invoke("stop_process_with_label", { label: row.Name })
        .then(
          () => {
            openToast({ title: "Process stopped", description: "Process stopped successfully", variant: "success" });
            setRows((current) => current.filter((r) => r.Name !== row.Name));
          },
          () => {
            openToast({ title: "Process not stopped", description: `Could not stop ${row.Name}`, variant: "success" });
          },
        );
    },
    clearAndGoBack({ clearSearchQuery, goBack }),
  );

  const container = useSelectedRowInView<HTMLDivElement>([selectedItemIndex], "smooth");

  return (
    <div ref={container}>
      {list.map((row, index) => (
        <ListRow
          key={row.Name}
          itemIndex={index}
          isSelected={index === selectedItemIndex}
          name={row.Name}
          itemCategory={cpuText(row.CPU)}
        />
      ))}
    </div>
  );
}
