// Which commands the selection toolbar offers, from the editor's selection context and the page selection.
import type { MessageKey } from "../../index/messages/catalogue";
import type { SelectionContext } from "../editorHandle";

export interface ToolbarCommand {
  id: string;
  label: MessageKey;
}

export type CommandGroup = ToolbarCommand[];

const c = (id: string, label: MessageKey): ToolbarCommand => ({ id, label });

const BOLD = c("bold", "formatBold");
const ITALIC = c("italic", "formatItalic");
const LINK = c("link", "formatLink");

export const PLAIN_COMMANDS: CommandGroup[] = [
  [c("heading", "formatHeading"), BOLD, ITALIC, LINK],
  [c("bulletList", "formatBulletedList"), c("numberedList", "formatNumberedList"), c("taskList", "formatTaskList"), c("quote", "formatQuote"), c("codeBlock", "formatCodeBlock")],
  [c("table", "insertTable"), c("image", "insertImage"), c("pageBreak", "insertPageBreak")],
];

const TABLE_GROUPS: CommandGroup[] = [
  ["tableAddRowBefore", "tableAddRowAfter", "tableAddColumnBefore", "tableAddColumnAfter"].map((id) => c(id, id as MessageKey)),
  ["tableDeleteRow", "tableDeleteColumn", "tableDeleteTable"].map((id) => c(id, id as MessageKey)),
];

export const TABLE_COMMANDS: CommandGroup[] = TABLE_GROUPS;
export const TEXT_IN_TABLE_COMMANDS: CommandGroup[] = [[BOLD, ITALIC, LINK], ...TABLE_GROUPS];
export const SEVERAL_CELLS_COMMANDS: CommandGroup[] = [[BOLD, ITALIC], ...TABLE_GROUPS];

export const HEADING_ITEMS: { label: MessageKey; text: string; command: string; payload?: { level: number } }[] = [
  { label: "formatHeading1", text: "H1", command: "heading", payload: { level: 1 } },
  { label: "formatHeading2", text: "H2", command: "heading", payload: { level: 2 } },
  { label: "formatHeading3", text: "H3", command: "heading", payload: { level: 3 } },
  { label: "formatText", text: "Text", command: "text" },
];

export interface ToolbarChoice {
  groups: CommandGroup[];
  showAi: boolean;
  imageSelected: boolean;
  codeSelected: boolean;
}

// `textInCells`: the page selection is not collapsed and both its ends lie in table cells of the editor root.
export function chooseCommands(selection: SelectionContext | null, textInCells: boolean): ToolbarChoice {
  const kinds = [selection?.selectedNodeType ?? null, selection?.blockType ?? null];
  const imageSelected = kinds.includes("image");
  const codeSelected = kinds.includes("code_block");
  const table = selection?.table ?? null;
  const inTable = (table?.inTable ?? false) || textInCells;
  const cellSelection = table?.cellSelection ?? false;
  const singleCell = cellSelection && table!.selectedRows === 1 && table!.selectedColumns === 1;
  const severalCells = cellSelection && !singleCell;
  const hasText = selection !== null && !selection.empty;
  const textInTable = textInCells || (inTable && !cellSelection && hasText);
  let groups: CommandGroup[];
  if (textInTable || singleCell) groups = TEXT_IN_TABLE_COMMANDS;
  else if (severalCells) groups = SEVERAL_CELLS_COMMANDS;
  else if (inTable) groups = TABLE_COMMANDS;
  else groups = PLAIN_COMMANDS;
  const showAi = !(inTable && !cellSelection && !hasText && !textInCells);
  return { groups, showAi, imageSelected, codeSelected };
}
