// Moves a pane by dragging its title bar and resizes it by dragging the
// gutters along its edges and corners. Positions and sizes are kept in whole
// percents of the window.
import {
  ALL_RESIZE_DIRECTIONS,
  DragManipulator,
  resizedRect,
  type EdgeRect,
  type ResizeDirection,
} from "./drag_manipulator";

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

const percentOf = (value: number, whole: number): number => Math.round((value * 100) / whole);

export class PaneManipulator extends DragManipulator {
  readonly container: HTMLElement;
  private readonly options: PaneManipulatorOptions & { minWidth: number; minHeight: number };
  private dragEnabled = true;

  // Throws ALREADY_MANIPULATABLE when the handle is already draggable.
  constructor(container: HTMLElement, handle: HTMLElement, options: PaneManipulatorOptions = {}) {
    super(container, handle, {
      gutterWidth: options.gutterWidth ?? 4,
      gutterHeight: options.gutterHeight ?? 6,
      delimiterId: options.delimiterId ?? "___",
      nameForId: options.nameForId ?? "pane_gutter",
      colorGutter: options.colorGutter ?? "#80808001",
      resizeDirections: options.resizeDirections ?? ALL_RESIZE_DIRECTIONS,
    });
    this.container = container;
    this.options = { minWidth: 32, minHeight: 32, ...options };
  }

  disableDrag(): void {
    this.dragEnabled = false;
    this.handle.style.cursor = "default";
  }

  enableDrag(): void {
    this.dragEnabled = true;
    this.handle.style.cursor = "move";
  }

  protected override canStartMove(): boolean {
    return this.dragEnabled;
  }

  protected override onDragStarted(event: DragEvent): void {
    this.options.onDragStart?.(event);
  }

  protected override onDragEnded(event: DragEvent): void {
    this.options.onDragEnd?.(event);
  }

  // The container on screen; right and bottom from the window's edges.
  protected readRect(): EdgeRect {
    const r = this.container.getBoundingClientRect();
    return {
      left: r.left,
      top: r.top,
      width: r.width,
      height: r.height,
      right: window.innerWidth - (r.left + r.width),
      bottom: window.innerHeight - (r.top + r.height),
    };
  }

  protected applyMove(event: DragEvent, rect: EdgeRect, dx: number, dy: number): void {
    const W = window.innerWidth;
    const H = window.innerHeight;
    let left = rect.left + dx;
    if (left < 0) left = 0;
    else if (left + rect.width > W) left -= left + rect.width - W;
    let top = rect.top + dy;
    if (top < 0) top = 0;
    else if (top + rect.height > H) top -= top + rect.height - H;
    const position = { left: percentOf(left, W), top: percentOf(top, H) };
    this.options.onDragging?.(event, position);
    this.container.style.left = `${position.left}%`;
    this.container.style.top = `${position.top}%`;
  }

  protected applyResize(event: DragEvent, rect: EdgeRect, d: ResizeDirection, dx: number, dy: number): void {
    const W = window.innerWidth;
    const H = window.innerHeight;
    const r = resizedRect(rect, d, dx, dy, { width: this.options.minWidth, height: this.options.minHeight });
    const rectangle = {
      left: percentOf(r.left, W),
      top: percentOf(r.top, H),
      width: percentOf(r.width, W),
      height: percentOf(r.height, H),
    };
    this.options.onResizing?.(event, rectangle);
    this.container.style.left = `${rectangle.left}%`;
    this.container.style.top = `${rectangle.top}%`;
    this.container.style.width = `${rectangle.width}%`;
    this.container.style.height = `${rectangle.height}%`;
  }
}
