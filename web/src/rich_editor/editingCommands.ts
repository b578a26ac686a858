// The named commands behind the adapter's runCommand: the menus, the table menu and the shortcuts call these.
// For each name the first applicable step wins; an unknown name does nothing.
import { commandsCtx } from "@milkdown/kit/core";
import type { Ctx } from "@milkdown/kit/ctx";
import { redo, undo } from "@milkdown/kit/prose/history";
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import {
  addColumnAfter,
  addColumnBefore,
  deleteColumn,
  deleteRow,
  deleteTable,
  isInTable,
  selectedRect,
} from "@milkdown/kit/prose/tables";
import type { EditorView } from "@milkdown/kit/prose/view";
import {
  createCodeBlockCommand,
  toggleEmphasisCommand,
  toggleInlineCodeCommand,
  toggleLinkCommand,
  toggleStrongCommand,
  turnIntoTextCommand,
  wrapInBlockquoteCommand,
  wrapInBulletListCommand,
  wrapInHeadingCommand,
  wrapInOrderedListCommand,
} from "@milkdown/kit/preset/commonmark";
import { addRowAfterCommand, addRowBeforeCommand, insertTableCommand } from "@milkdown/kit/preset/gfm";
import { lineConversion, listConversion, makeTaskItems, type BlockTarget } from "./blockConversions";

export interface CommandDeps {
  ctx: Ctx;
  view: () => EditorView;
  // Parses Markdown and puts it in place of the selection, as a paste does.
  insertMarkdown: (markdown: string) => void;
}

export type CommandRunner = (name: string, args?: unknown) => boolean;

const PAGE_BREAK = "\n\n<!-- pagebreak -->\n\n";

function argOf(args: unknown, key: string): unknown {
  return args && typeof args === "object" ? (args as Record<string, unknown>)[key] : undefined;
}

export function headingLevel(args: unknown): number {
  const level = Number(argOf(args, "level") ?? 2);
  return Number.isFinite(level) ? Math.min(6, Math.max(1, Math.round(level))) : 2;
}

export function createCommandRunner({ ctx, view, insertMarkdown }: CommandDeps): CommandRunner {
  const call = (key: unknown, payload?: unknown): boolean => {
    try {
      return ctx.get(commandsCtx).call(key as never, payload as never);
    } catch {
      return false;
    }
  };
  const apply = (tr: Transaction | null): boolean => {
    if (!tr) return false;
    const v = view();
    if (tr.docChanged || tr.selectionSet) v.dispatch(tr);
    v.focus();
    return true;
  };
  const line = (target: BlockTarget, options?: { singleLineOnly?: boolean }) => apply(lineConversion(view().state, target, options));
  const insert = (markdown: string) => {
    insertMarkdown(markdown);
    return true;
  };
  const empty = () => view().state.selection.empty;
  const table = (command: (state: EditorState, dispatch?: (tr: Transaction) => void) => boolean) => {
    const v = view();
    return command(v.state, v.dispatch);
  };
  // Deleting every row or every column is refused: that is what deleting the table is for.
  const refuseAll = (axis: "rows" | "columns") => {
    const state = view().state;
    if (!isInTable(state)) return true;
    const rect = selectedRect(state);
    return axis === "rows" ? rect.top === 0 && rect.bottom === rect.map.height : rect.left === 0 && rect.right === rect.map.width;
  };

  const table_: Record<string, (args?: unknown) => boolean> = {
    undo: () => table(undo),
    redo: () => table(redo),
    heading: (args) => line({ kind: "heading", level: headingLevel(args) }) || call(wrapInHeadingCommand.key, headingLevel(args)),
    text: () => call(turnIntoTextCommand.key),
    bold: () => call(toggleStrongCommand.key),
    italic: () => call(toggleEmphasisCommand.key),
    link: (args) => {
      const href = argOf(args, "href");
      return call(toggleLinkCommand.key, { href: typeof href === "string" ? href : "url" });
    },
    bulletList: () =>
      line({ kind: "bullet" }) ||
      apply(listConversion(view().state, "bullet")) ||
      call(wrapInBulletListCommand.key) ||
      (empty() && insert("* List item")),
    numberedList: () =>
      line({ kind: "ordered", start: 1 }) ||
      apply(listConversion(view().state, "ordered")) ||
      call(wrapInOrderedListCommand.key) ||
      (empty() && insert("1. List item")),
    taskList: () =>
      line({ kind: "task", checked: false }) ||
      apply(makeTaskItems(view().state)) ||
      apply(listConversion(view().state, "task")) ||
      (call(wrapInBulletListCommand.key) && apply(makeTaskItems(view().state))) ||
      (empty() && insert("- [ ] Task item")),
    quote: () => line({ kind: "blockquote" }) || call(wrapInBlockquoteCommand.key) || insert("> Quote"),
    codeBlock: () => {
      if (line({ kind: "code" }, { singleLineOnly: true })) return true;
      const { $from, $to, empty: collapsed } = view().state.selection;
      const parent = $from.parent;
      const partial = !collapsed && $from.sameParent($to) && parent.isTextblock && parent.type.name !== "code_block" &&
        !($from.parentOffset === 0 && $to.parentOffset === parent.content.size);
      if (partial && call(toggleInlineCodeCommand.key)) return true;
      return call(createCodeBlockCommand.key) || insert("```\ncode\n```");
    },
    pageBreak: () => insert(PAGE_BREAK),
    table: () => call(insertTableCommand.key, { row: 3, col: 3 }),
    // The header row stays first: a row before it cannot be built and is refused.
    tableAddRowBefore: () => call(addRowBeforeCommand.key),
    tableAddRowAfter: () => call(addRowAfterCommand.key),
    tableAddColumnBefore: () => table(addColumnBefore),
    tableAddColumnAfter: () => table(addColumnAfter),
    tableDeleteRow: () => !refuseAll("rows") && table(deleteRow),
    tableDeleteColumn: () => !refuseAll("columns") && table(deleteColumn),
    tableDeleteTable: () => table(deleteTable),
  };

  return (name, args) => {
    const command = Object.prototype.hasOwnProperty.call(table_, name) ? table_[name] : undefined;
    if (!command) return false;
    try {
      return command(args);
    } catch {
      return false;
    }
  };
}
