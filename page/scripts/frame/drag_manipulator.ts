// What the pane and the dialog manipulators share: a handle that moves the
// element by drag and drop, thin, nearly invisible strips (gutters) along
// its edges and corners that resize it, the drag record, and the edge
// arithmetic of a resize. How a rectangle is read and applied (percent of
// the window for a pane, pixel margins for a dialog) is the subclass's.
import { startDragTransfer } from "./drag_support";

export type ResizeDirection = "n" | "s" | "w" | "e" | "nw" | "ne" | "se" | "sw";

export const ALL_RESIZE_DIRECTIONS: readonly ResizeDirection[] = ["n", "s", "w", "e", "nw", "ne", "se", "sw"];

export const ALREADY_MANIPULATABLE = "This is already draggable and/or resizable.";

// An element's rectangle in pixels; right and bottom are the distances of
// its right and bottom edges from the far edges of what holds it.
export interface EdgeRect {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}

export interface MoveDragData {
  xMouse: number;
  yMouse: number;
  rect: EdgeRect;
}

export interface ResizeDragData extends MoveDragData {
  direction: ResizeDirection;
}

export type DragData = MoveDragData | ResizeDragData;

export namespace DragDataUtil {
  export function isDragDataDraggable(data: DragData | null): data is MoveDragData {
    return data !== null && !("direction" in data);
  }
  export function isDragDataResizable(data: DragData | null): data is ResizeDragData {
    return data !== null && "direction" in data;
  }
}

export interface GutterOptions {
  gutterWidth: number;
  gutterHeight: number;
  delimiterId: string;
  nameForId: string;
  colorGutter: string;
  resizeDirections: readonly ResizeDirection[];
}

// Placement of each gutter inside its element (gw = gutter width, gh =
// gutter height): edges start one gutter from the corners.
function placeGutter(style: CSSStyleDeclaration, d: ResizeDirection, gw: number, gh: number): void {
  const set = (width: string, height: string, v: [string, string], h: [string, string]): void => {
    style.width = width;
    style.height = height;
    style.setProperty(v[0], v[1]);
    style.setProperty(h[0], h[1]);
  };
  const long = (px: number): string => `calc(100% - ${px}px)`;
  switch (d) {
    case "n":
      return set(long(2 * gw), `${gh}px`, ["top", "0"], ["left", `${gw}px`]);
    case "s":
      return set(long(2 * gw), `${gh}px`, ["bottom", "0"], ["left", `${gw}px`]);
    case "w":
      return set(`${gw}px`, long(2 * gh), ["top", `${gh}px`], ["left", "0"]);
    case "e":
      return set(`${gw}px`, long(2 * gh), ["top", `${gh}px`], ["right", "0"]);
    case "nw":
      return set(`${gw}px`, `${gh}px`, ["top", "0"], ["left", "0"]);
    case "ne":
      return set(`${gw}px`, `${gh}px`, ["top", "0"], ["right", "0"]);
    case "se":
      return set(`${gw}px`, `${gh}px`, ["bottom", "0"], ["right", "0"]);
    case "sw":
      return set(`${gw}px`, `${gh}px`, ["bottom", "0"], ["left", "0"]);
  }
}

// The near edge (top or left) moved by delta: shrinking keeps the far edge
// and stops at min; growing stops at 0. Gives [start, size].
function resizeNear(start: number, size: number, delta: number, min: number): [number, number] {
  if (delta > 0) {
    const newSize = Math.max(size - delta, min);
    return [start + (size - newSize), newSize];
  }
  const newStart = Math.max(start + delta, 0);
  return [newStart, size + (start - newStart)];
}

// The far edge (bottom or right) moved by delta: shrinking keeps the near
// edge and stops at min; growing stops where the far distance reaches 0.
function resizeFar(size: number, far: number, delta: number, min: number): number {
  if (delta < 0) return Math.max(size + delta, min);
  const newFar = Math.max(far - delta, 0);
  return size + (far - newFar);
}

// The rectangle after dragging the gutter of direction d by dx, dy: left,
// top, width and height in pixels.
export function resizedRect(
  rect: EdgeRect,
  d: ResizeDirection,
  dx: number,
  dy: number,
  min: { width: number; height: number },
): { left: number; top: number; width: number; height: number } {
  let { left, top, width, height } = rect;
  if (d.includes("n")) [top, height] = resizeNear(top, height, dy, min.height);
  if (d.includes("s")) height = resizeFar(height, rect.bottom, dy, min.height);
  if (d.includes("w")) [left, width] = resizeNear(left, width, dx, min.width);
  if (d.includes("e")) width = resizeFar(width, rect.right, dx, min.width);
  return { left, top, width, height };
}

export abstract class DragManipulator {
  readonly handle: HTMLElement;
  protected readonly element: HTMLElement;
  private dragData: DragData | null = null;
  private readonly gutters: HTMLElement[] = [];
  private gutterDisplay = "";

  // Throws ALREADY_MANIPULATABLE when the handle is already draggable.
  protected constructor(element: HTMLElement, handle: HTMLElement, gutters: GutterOptions) {
    if (handle.draggable) throw new Error(ALREADY_MANIPULATABLE);
    this.element = element;
    this.handle = handle;
    handle.draggable = true;
    handle.style.cursor = "move";
    handle.addEventListener("dragstart", (e) => this.startDrag(e, null));
    handle.addEventListener("dragend", (e) => this.endDrag(e));
    this.makeGutters(gutters);
    document.addEventListener("dragover", (e) => this.onDragOver(e));
    // Dropping is allowed everywhere so that the cursor stays a move cursor;
    // the drop itself must not land the drag's text in an input field.
    document.addEventListener("drop", (e) => {
      if (this.dragData !== null) e.preventDefault();
    });
  }

  hideGutters(): void {
    for (const g of this.gutters) g.style.display = "none";
  }

  showGutters(): void {
    for (const g of this.gutters) g.style.display = this.gutterDisplay;
  }

  getGutters(): readonly HTMLElement[] {
    return this.gutters;
  }

  // The element's rectangle when a drag starts.
  protected abstract readRect(): EdgeRect;
  // Applies a move by dx, dy from the rectangle of the drag's start.
  protected abstract applyMove(event: DragEvent, rect: EdgeRect, dx: number, dy: number): void;
  // Applies a resize at direction d by dx, dy from the start rectangle.
  protected abstract applyResize(event: DragEvent, rect: EdgeRect, d: ResizeDirection, dx: number, dy: number): void;

  // Whether the handle may start a move now (gutters always resize).
  protected canStartMove(): boolean {
    return true;
  }

  protected onDragStarted(_event: DragEvent): void {}

  protected onDragEnded(_event: DragEvent): void {}

  private makeGutters(o: GutterOptions): void {
    const wanted = new Set(o.resizeDirections);
    for (const d of ALL_RESIZE_DIRECTIONS) {
      if (!wanted.has(d)) continue;
      const gutter = document.createElement("div");
      gutter.id = `${this.element.id}${o.delimiterId}${o.nameForId}-${d}`;
      gutter.style.position = "absolute";
      gutter.style.background = o.colorGutter;
      gutter.style.cursor = `${d}-resize`;
      placeGutter(gutter.style, d, o.gutterWidth, o.gutterHeight);
      gutter.draggable = true;
      gutter.addEventListener("dragstart", (e) => {
        // The drag is the gutter's own, not one of an element around it.
        e.stopPropagation();
        this.startDrag(e, d);
      });
      gutter.addEventListener("dragend", (e) => this.endDrag(e));
      this.element.appendChild(gutter);
      this.gutters.push(gutter);
    }
    this.gutterDisplay = this.gutters[0]?.style.display ?? "";
  }

  private startDrag(event: DragEvent, direction: ResizeDirection | null): void {
    if (this.dragData !== null || (direction === null && !this.canStartMove())) {
      event.preventDefault();
      return;
    }
    this.onDragStarted(event);
    startDragTransfer(event);
    const start = { xMouse: event.pageX, yMouse: event.pageY, rect: this.readRect() };
    this.dragData = direction === null ? start : { ...start, direction };
  }

  private endDrag(event: DragEvent): void {
    if (this.dragData === null) return;
    this.onDragEnded(event);
    this.dragData = null;
  }

  private onDragOver(event: DragEvent): void {
    const data = this.dragData;
    if (data === null) return;
    event.preventDefault();
    const dx = event.pageX - data.xMouse;
    const dy = event.pageY - data.yMouse;
    if (DragDataUtil.isDragDataResizable(data)) this.applyResize(event, data.rect, data.direction, dx, dy);
    else this.applyMove(event, data.rect, dx, dy);
  }
}
