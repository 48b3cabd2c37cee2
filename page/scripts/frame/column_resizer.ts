// Resizes the columns of a table (the member monitor's) by dragging thin
// gutters placed on the column boundaries of its first row. Widths are kept
// in whole percents of the table's width.
import { DomUtil } from "./dom_util";
import { startDragTransfer } from "./drag_support";
import { Log } from "./log";

export interface ColumnResizerOptions {
  minWidth?: number;
  gutterWidth?: number;
  delimiterId?: string;
  nameForId?: string;
  colorGutter?: string;
}

interface ColumnDragData {
  indexGutter: number;
  xMouse: number;
  widthL: number;
  widthR: number;
}

export const TABLE_WITHOUT_ID = "ColumnResizer : table must have valid id!";
export const TABLE_WITHOUT_ROWS = "ColumnResizer.setResizable : table has no rows";

export class ColumnResizer {
  private readonly table: HTMLTableElement;
  private readonly options: Required<ColumnResizerOptions>;
  private firstRow: HTMLTableRowElement | null = null;
  private columns: HTMLElement[] = [];
  private widths: number[] = [];
  private gutters: HTMLElement[] = [];
  private gutterHeight = 0;
  private dragData: ColumnDragData | null = null;
  private onResize: (widths: number[]) => void = () => undefined;
  private rowObserver: ResizeObserver | null = null;
  private tableObserver: ResizeObserver | null = null;

  // Throws TABLE_WITHOUT_ID when the table has no id.
  constructor(table: HTMLTableElement, options: ColumnResizerOptions = {}) {
    if (table.id === "") throw new Error(TABLE_WITHOUT_ID);
    this.table = table;
    this.options = {
      minWidth: 32,
      gutterWidth: 12,
      delimiterId: "__",
      nameForId: "column_gutter",
      colorGutter: "#80808001",
      ...options,
    };
    document.addEventListener("dragover", (e) => this.onDragOver(e));
    document.addEventListener("drop", (e) => {
      if (this.dragData !== null) e.preventDefault();
    });
  }

  setResizeEvent(callback: (widths: number[]) => void): void {
    this.onResize = callback;
  }

  getWidths(): number[] {
    return [...this.widths];
  }

  // Throws (after logging) when the table has no rows or the widths do not
  // fit its columns.
  registerResizable(widths: readonly number[]): void {
    const row = this.table.rows[0];
    if (row === undefined) {
      Log.e(TABLE_WITHOUT_ROWS);
      throw new Error(TABLE_WITHOUT_ROWS);
    }
    const columns = Array.from(row.children).filter(
      (c): c is HTMLElement => c.nodeName.toLowerCase() === "td" || c.nodeName.toLowerCase() === "th",
    );
    if (widths.length !== columns.length) {
      const text = `length of widths(${widths.length}) does not match actual columns(${columns.length}) !`;
      Log.e(text);
      throw new Error(text);
    }
    this.firstRow = row;
    this.columns = columns;
    this.widths = [...widths];
    if (this.gutters.length > 0) {
      // Registered again (settings applied anew): the columns take the
      // widths at once and the gutters follow them.
      this.applyWidths();
      this.placeGutters();
    } else if (DomUtil.isShown(this.table)) {
      this.makeGutters();
    }
    this.setResizeObserver();
  }

  private applyWidths(): void {
    this.columns.forEach((c, i) => {
      c.style.width = `${this.widths[i]}%`;
    });
  }

  private makeGutters(): void {
    if (this.gutters.length > 0) return Log.w("ColumnResizer.makeGutters : called twice");
    if (this.columns.length < 2) {
      return Log.w(`ColumnResizer.makeGutters : number of columns [${this.columns.length}] too small to make gutters.`);
    }
    if (!DomUtil.isShown(this.table)) return Log.w("ColumnResizer.makeGutters : table is not shown");
    if (this.firstRow === null) return Log.w("ColumnResizer.makeGutters : first row is not set");
    const o = this.options;
    this.gutterHeight = this.firstRow.getBoundingClientRect().height;
    const z = Math.max(DomUtil.getMaxZIndex(this.table), 1) + 1;
    this.applyWidths();
    for (let n = 0; n < this.columns.length - 1; n++) {
      const gutter = document.createElement("div");
      gutter.id = `${this.table.id}${o.delimiterId}${o.nameForId}${n}`;
      gutter.style.position = "absolute";
      gutter.style.top = "0";
      gutter.style.width = `${o.gutterWidth}px`;
      gutter.style.height = `${this.gutterHeight}px`;
      gutter.style.background = o.colorGutter;
      gutter.style.cursor = "col-resize";
      gutter.style.zIndex = String(z);
      gutter.draggable = true;
      gutter.addEventListener("dragstart", (e) => this.onGutterDragStart(e, n));
      gutter.addEventListener("dragend", () => this.onDragEnd());
      this.table.appendChild(gutter);
      this.gutters.push(gutter);
    }
    this.placeGutters();
  }

  private placeGutters(): void {
    let sum = 0;
    this.gutters.forEach((gutter, n) => {
      sum += this.columns[n]!.getBoundingClientRect().width;
      gutter.style.left = `${sum - this.options.gutterWidth / 2}px`;
    });
  }

  private updateGutterPositionsWithTable(): void {
    if (this.gutters.length === 0) return Log.w("ColumnResizer.updateGutterPositionsWithTable : called but no gutter");
    if (this.columns.length < 2) return Log.w("ColumnResizer.updateGutterPositionsWithTable : gutter not needed");
    this.placeGutters();
  }

  private setResizeObserver(): void {
    this.rowObserver?.disconnect();
    this.tableObserver?.disconnect();
    const row = this.firstRow;
    if (row === null) return Log.w("ColumnResizer.setResizeObserver : firstRow is not set");
    this.rowObserver = new ResizeObserver((entries) => {
      const height = entries[entries.length - 1]?.contentRect.height ?? 0;
      if (height <= 0) return;
      if (this.gutters.length === 0 && DomUtil.isShown(this.table)) this.makeGutters();
      this.gutterHeight = row.getBoundingClientRect().height;
      for (const g of this.gutters) g.style.height = `${this.gutterHeight}px`;
    });
    this.rowObserver.observe(row);
    let first = true;
    this.tableObserver = new ResizeObserver(() => {
      // The first report only tells the current size.
      if (first) {
        first = false;
        if (this.gutters.length === 0) return;
      }
      this.updateGutterPositionsWithTable();
    });
    this.tableObserver.observe(this.table);
  }

  private onGutterDragStart(event: DragEvent, indexGutter: number): void {
    if (this.dragData !== null) {
      event.preventDefault();
      return;
    }
    startDragTransfer(event);
    this.dragData = {
      indexGutter,
      xMouse: event.pageX,
      widthL: this.columns[indexGutter]!.getBoundingClientRect().width,
      widthR: this.columns[indexGutter + 1]!.getBoundingClientRect().width,
    };
  }

  private onDragOver(event: DragEvent): void {
    const data = this.dragData;
    if (data === null || !DomUtil.isShown(this.table)) return;
    event.preventDefault();
    const total = this.table.getBoundingClientRect().width;
    const dx = event.pageX - data.xMouse;
    const min = this.options.minWidth;
    let left: number;
    let right: number;
    if (dx >= 0) {
      right = Math.max(data.widthR - dx, min);
      left = data.widthL + data.widthR - right;
    } else {
      left = Math.max(data.widthL + dx, min);
      right = data.widthL + data.widthR - left;
    }
    const n = data.indexGutter;
    this.widths[n] = Math.round((100 * left) / total);
    this.widths[n + 1] = Math.round((100 * right) / total);
    this.columns[n]!.style.width = `${this.widths[n]}%`;
    this.columns[n + 1]!.style.width = `${this.widths[n + 1]}%`;
  }

  private onDragEnd(): void {
    if (this.dragData === null) return;
    this.dragData = null;
    this.onResize([...this.widths]);
  }
}
