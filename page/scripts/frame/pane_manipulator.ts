// Moves a pane by dragging its title bar and resizes it by dragging thin,
// nearly invisible strips (gutters) along its edges and corners. Positions
// and sizes are kept in whole percents of the window.
import { startDragTransfer } from "./drag_support";

export type ResizeDirection = "n" | "s" | "w" | "e" | "nw" | "ne" | "se" | "sw";

export const ALL_RESIZE_DIRECTIONS: readonly ResizeDirection[] = ["n", "s", "w", "e", "nw", "ne", "se", "sw"];

export interface PanePosition {
  left: number;
  top: number;
}

export interface PaneRectangle {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface PaneManipulatorOptions {
  minWidth?: number;
  minHeight?: number;
  gutterWidth?: number;
  gutterHeight?: number;
  delimiterId?: string;
  nameForId?: string;
  colorGutter?: string;
  resizeDirections?: readonly ResizeDirection[];
  onDragStart?: (event: DragEvent) => void;
  onDragging?: (event: DragEvent, position: PanePosition) => void;
  onResizing?: (event: DragEvent, rectangle: PaneRectangle) => void;
  onDragEnd?: (event: DragEvent) => void;
}

interface ScreenRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface MoveDragData {
  xMouse: number;
  yMouse: number;
  rect: ScreenRect;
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

export const ALREADY_MANIPULATABLE = "This is already draggable and/or resizable.";

// Placement of each gutter inside its container (gw = gutter width, gh =
// gutter height).
function placeGutter(style: CSSStyleDeclaration, d: ResizeDirection, gw: number, gh: number): void {
  const set = (width: string, height: string, v: [string, string], h: [string, string]): void => {
    style.width = width;
    style.height = height;
    style.setProperty(v[0], v[1]);
    style.setProperty(h[0], h[1]);
  };
  const long = (px: number): string => `calc(100% - ${px}px)`;
  switch (d) {
    case "n": return set(long(2 * gw), `${gh}px`, ["top", "0"], ["left", `${gw}px`]);
    case "s": return set(long(2 * gw), `${gh}px`, ["bottom", "0"], ["left", `${gw}px`]);
    case "w": return set(`${gw}px`, long(2 * gh), ["top", `${gh}px`], ["left", "0"]);
    case "e": return set(`${gw}px`, long(2 * gh), ["top", `${gh}px`], ["right", "0"]);
    case "nw": return set(`${gw}px`, `${gh}px`, ["top", "0"], ["left", "0"]);
    case "ne": return set(`${gw}px`, `${gh}px`, ["top", "0"], ["right", "0"]);
    case "se": return set(`${gw}px`, `${gh}px`, ["bottom", "0"], ["right", "0"]);
    case "sw": return set(`${gw}px`, `${gh}px`, ["bottom", "0"], ["left", "0"]);
  }
}

// One edge of a resize: start (left or top), size (width or height) and
// the free distance to the window's far edge, moved by delta.
function resizeNear(start: number, size: number, delta: number, min: number): [number, number] {
  if (delta > 0) {
    const newSize = Math.max(size - delta, min);
    return [start + (size - newSize), newSize];
  }
  const newStart = Math.max(start + delta, 0);
  return [newStart, size + (start - newStart)];
}

function resizeFar(size: number, far: number, delta: number, min: number): number {
  if (delta < 0) return Math.max(size + delta, min);
  const newFar = Math.max(far - delta, 0);
  return size + (far - newFar);
}

export class PaneManipulator {
  readonly container: HTMLElement;
  readonly handle: HTMLElement;
  private readonly options: Required<Omit<PaneManipulatorOptions, "onDragStart" | "onDragging" | "onResizing" | "onDragEnd">> &
    PaneManipulatorOptions;
  private dragData: DragData | null = null;
  private readonly gutters: HTMLElement[] = [];
  private dragEnabled = true;
  private gutterDisplay = "";

  // Throws ALREADY_MANIPULATABLE when the handle is already draggable.
  constructor(container: HTMLElement, handle: HTMLElement, options: PaneManipulatorOptions = {}) {
    if (handle.draggable) throw new Error(ALREADY_MANIPULATABLE);
    this.container = container;
    this.handle = handle;
    this.options = {
      minWidth: 32,
      minHeight: 32,
      gutterWidth: 4,
      gutterHeight: 6,
      delimiterId: "___",
      nameForId: "pane_gutter",
      colorGutter: "#80808001",
      resizeDirections: ALL_RESIZE_DIRECTIONS,
      ...options,
    };
    handle.draggable = true;
    handle.style.cursor = "move";
    handle.addEventListener("dragstart", (e) => this.onHandleDragStart(e));
    handle.addEventListener("dragend", (e) => this.onDragEnd(e));
    this.makeGutters();
    document.addEventListener("dragover", (e) => this.onDragOver(e));
    // Dropping is allowed everywhere so that the cursor stays a move cursor;
    // the drop itself must not land the drag's text in an input field.
    document.addEventListener("drop", (e) => {
      if (this.dragData !== null) e.preventDefault();
    });
  }

  disableDrag(): void {
    this.dragEnabled = false;
    this.handle.style.cursor = "default";
  }

  enableDrag(): void {
    this.dragEnabled = true;
    this.handle.style.cursor = "move";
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

  private makeGutters(): void {
    const o = this.options;
    const wanted = new Set(o.resizeDirections);
    for (const d of ALL_RESIZE_DIRECTIONS) {
      if (!wanted.has(d)) continue;
      const gutter = document.createElement("div");
      gutter.id = `${this.container.id}${o.delimiterId}${o.nameForId}-${d}`;
      gutter.style.position = "absolute";
      gutter.style.background = o.colorGutter;
      gutter.style.cursor = `${d}-resize`;
      placeGutter(gutter.style, d, o.gutterWidth, o.gutterHeight);
      gutter.draggable = true;
      gutter.addEventListener("dragstart", (e) => this.onGutterDragStart(e, d));
      gutter.addEventListener("dragend", (e) => this.onDragEnd(e));
      this.container.appendChild(gutter);
      this.gutters.push(gutter);
    }
    this.gutterDisplay = this.gutters[0]?.style.display ?? "";
  }

  private screenRect(): ScreenRect {
    const r = this.container.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  }

  private onHandleDragStart(event: DragEvent): void {
    if (this.dragData !== null || !this.dragEnabled) {
      event.preventDefault();
      return;
    }
    this.options.onDragStart?.(event);
    startDragTransfer(event);
    this.dragData = { xMouse: event.pageX, yMouse: event.pageY, rect: this.screenRect() };
  }

  private onGutterDragStart(event: DragEvent, direction: ResizeDirection): void {
    event.stopPropagation();
    if (this.dragData !== null) {
      event.preventDefault();
      return;
    }
    this.options.onDragStart?.(event);
    startDragTransfer(event);
    this.dragData = { xMouse: event.pageX, yMouse: event.pageY, direction, rect: this.screenRect() };
  }

  private onDragEnd(event: DragEvent): void {
    if (this.dragData === null) return;
    this.options.onDragEnd?.(event);
    this.dragData = null;
  }

  private onDragOver(event: DragEvent): void {
    const data = this.dragData;
    if (data === null) return;
    event.preventDefault();
    const dx = event.pageX - data.xMouse;
    const dy = event.pageY - data.yMouse;
    if (DragDataUtil.isDragDataResizable(data)) this.resize(event, data, dx, dy);
    else this.move(event, data, dx, dy);
  }

  private move(event: DragEvent, data: MoveDragData, dx: number, dy: number): void {
    const W = window.innerWidth;
    const H = window.innerHeight;
    let left = data.rect.left + dx;
    if (left < 0) left = 0;
    else if (left + data.rect.width > W) left -= left + data.rect.width - W;
    let top = data.rect.top + dy;
    if (top < 0) top = 0;
    else if (top + data.rect.height > H) top -= top + data.rect.height - H;
    const position = { left: Math.round((left * 100) / W), top: Math.round((top * 100) / H) };
    this.options.onDragging?.(event, position);
    this.container.style.left = `${position.left}%`;
    this.container.style.top = `${position.top}%`;
  }

  private resize(event: DragEvent, data: ResizeDragData, dx: number, dy: number): void {
    const W = window.innerWidth;
    const H = window.innerHeight;
    let { left, top, width, height } = data.rect;
    const right = W - (left + width);
    const bottom = H - (top + height);
    const d = data.direction;
    if (d.includes("n")) [top, height] = resizeNear(top, height, dy, this.options.minHeight);
    if (d.includes("s")) height = resizeFar(height, bottom, dy, this.options.minHeight);
    if (d.includes("w")) [left, width] = resizeNear(left, width, dx, this.options.minWidth);
    if (d.includes("e")) width = resizeFar(width, right, dx, this.options.minWidth);
    const rectangle = {
      left: Math.round((left * 100) / W),
      top: Math.round((top * 100) / H),
      width: Math.round((width * 100) / W),
      height: Math.round((height * 100) / H),
    };
    this.options.onResizing?.(event, rectangle);
    this.container.style.left = `${rectangle.left}%`;
    this.container.style.top = `${rectangle.top}%`;
    this.container.style.width = `${rectangle.width}%`;
    this.container.style.height = `${rectangle.height}%`;
  }
}
